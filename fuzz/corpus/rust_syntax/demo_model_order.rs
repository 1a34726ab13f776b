use shop_util::ids::Id;

use super::customer::Customer;

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Line {
    pub article: String,
    pub quantity: u32,
    pub unit_cents: u64,
}

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Order {
    pub id: Id,
    pub customer: Customer,
    pub lines: Vec<Line>,
}

impl Order {
    pub fn new(number: u64, customer: Customer) -> Self {
        Order { id: Id::new("order", number), customer, lines: Vec::new() }
    }

    pub fn add(&mut self, article: &str, quantity: u32, unit_cents: u64) {
        self.lines.push(Line { article: article.to_string(), quantity, unit_cents });
    }
}
