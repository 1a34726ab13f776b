use crate::model::order::{Line, Order};

/// Orders above this amount ship for free.
pub const FREE_SHIPPING_CENTS: u64 = 50_00;
pub const SHIPPING_CENTS: u64 = 4_90;

fn line_total(line: &Line) -> u64 {
    u64::from(line.quantity) * line.unit_cents
}

pub fn total_cents(order: &Order) -> u64 {
    let goods: u64 = order.lines.iter().map(line_total).sum();
    if goods >= FREE_SHIPPING_CENTS {
        goods
    } else {
        goods + SHIPPING_CENTS
    }
}
