//! Helpers with no knowledge of the shop's domain.

pub mod ids;
pub mod text;
