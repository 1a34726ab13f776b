//! Persistence of orders behind a small repository trait.

pub mod repository;

pub use repository::OrderRepository;
