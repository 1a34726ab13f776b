#!/usr/bin/env rust-script
---
[dependencies]
x = "1"
---
use x::y;
fn main() {}
