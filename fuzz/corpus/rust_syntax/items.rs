/// A struct
#[derive(Debug, Clone)]
pub struct S<'a, T: ?Sized + 'a, const N: usize = 3> where T: Iterator<Item = u8> { x: &'a T, y: [u8; N] }
enum E { A = 1, B(u8), C { x: i32 } }
union U { a: u32, b: f32 }
impl<T> Trait for S<'_, T> where T: Copy { fn f(&self) -> impl Fn(u8) -> u8 { |x| x >> 1 } }
unsafe extern "C" { fn puts(s: *const u8) -> i32; }
const C: &str = r##"raw "# string"##;
static mut M: [u8; 2] = [b'x', b'\n'];
type Alias<T> = Box<dyn Fn() -> T + Send>;
trait Tr: Sized { type A; const B: u8; fn g() {} }
macro_rules! m { ($x:expr) => { $x + 1 }; }
m!(1);
m! { 2 }
async fn a() -> Result<(), Box<dyn std::error::Error>> { let v = c"c str"; let n = 0x_ff_u8 + 1e10f64 as u8 + 0b1010 + 0o7; Ok(()) }
fn lifetimes<'a>(x: &'a str) -> &'a str { 'label: loop { break 'label; } let c = '\u{1F600}'; x }
/* block /* nested */ comment */
impl !Send for S {}
