use shop_core::model::Customer;

fn main() {
    println!("{}", Customer::new(1, "Grace Hopper").handle());
}
