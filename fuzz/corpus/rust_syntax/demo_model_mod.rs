pub mod customer;
pub mod order;

pub use self::customer::Customer;
pub use self::order::{Line, Order};
