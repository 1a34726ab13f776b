use shop_core::model::{Customer, Order};
use shop_core::pricing::total_cents;
use shop_storage::OrderRepository;
use shop_util::text::slugify;

pub struct Checkout<R: OrderRepository> {
    repository: R,
    next_number: u64,
}

impl<R: OrderRepository> Checkout<R> {
    pub fn new(repository: R) -> Self {
        Checkout { repository, next_number: 1 }
    }

    /// Places an order for one article and returns its id and total.
    pub fn place(&mut self, customer: &str, article: &str, quantity: u32, unit_cents: u64) -> (String, u64) {
        let mut order = Order::new(self.next_number, Customer::new(self.next_number, customer));
        self.next_number += 1;
        order.add(&slugify(article), quantity, unit_cents);
        let total = total_cents(&order);
        let id = order.id.to_string();
        self.repository.save(order);
        (id, total)
    }

    pub fn placed(&self) -> usize {
        self.repository.count()
    }
}
