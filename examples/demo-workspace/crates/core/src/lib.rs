//! The shop's domain: what an order is and what it costs.

pub mod model;
pub mod pricing;

pub use model::Order;
