pub mod memory;

use shop_core::model::Order;

pub trait OrderRepository {
    fn save(&mut self, order: Order);
    fn find(&self, id: &str) -> Option<&Order>;
    fn count(&self) -> usize;
}
