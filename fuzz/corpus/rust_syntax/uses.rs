#![allow(unused)]
//! Crate docs
use std::{collections::{HashMap, BTreeSet as Set}, io::{self, Read as _}, *};
pub(crate) use ::core::fmt;
use self::a::b;
use super::*;
use crate::{model::{order::Order, customer}, r#async::r#type};
extern crate alloc as a;
mod inline { use super::x; pub mod deep { use crate::y::{}; } }
mod outline;
#[cfg(test)]
mod tests;
