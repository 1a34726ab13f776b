//! The shop's use cases.

pub mod checkout;
