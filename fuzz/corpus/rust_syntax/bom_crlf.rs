use a::b;
/// doc
fn f() {}
