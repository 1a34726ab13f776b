use shop_service::checkout::Checkout;
use shop_storage::repository::memory::MemoryRepository;

use crate::render::{euros, page};

pub fn place_order(customer: &str, article: &str) -> String {
    let mut checkout = Checkout::new(MemoryRepository::default());
    let (id, total) = checkout.place(customer, article, 2, 12_50);
    page("Order placed", &format!("{id}: {}", euros(total)))
}
