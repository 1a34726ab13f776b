use shop_util::ids::Id;
use shop_util::text::slugify;

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Customer {
    pub id: Id,
    pub name: String,
}

impl Customer {
    pub fn new(number: u64, name: &str) -> Self {
        Customer { id: Id::new("customer", number), name: name.to_string() }
    }

    pub fn handle(&self) -> String {
        slugify(&self.name)
    }
}
