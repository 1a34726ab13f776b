use std::collections::BTreeMap;

use shop_core::model::Order;

use super::OrderRepository;

/// Keeps orders in memory; good enough for tests and demos.
#[derive(Default)]
pub struct MemoryRepository {
    orders: BTreeMap<String, Order>,
}

impl OrderRepository for MemoryRepository {
    fn save(&mut self, order: Order) {
        self.orders.insert(order.id.as_str().to_string(), order);
    }

    fn find(&self, id: &str) -> Option<&Order> {
        self.orders.get(id)
    }

    fn count(&self) -> usize {
        self.orders.len()
    }
}
