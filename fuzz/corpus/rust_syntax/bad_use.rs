use a::{b, c
