mod render;
mod routes;

use routes::orders::place_order;

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let customer = args.first().map(String::as_str).unwrap_or("Ada Lovelace");
    let article = args.get(1).map(String::as_str).unwrap_or("Gift Card");
    println!("{}", place_order(customer, article));
}
