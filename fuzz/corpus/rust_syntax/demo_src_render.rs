use shop_core::pricing::FREE_SHIPPING_CENTS;

pub fn euros(cents: u64) -> String {
    format!("{}.{:02} EUR", cents / 100, cents % 100)
}

pub fn page(title: &str, body: &str) -> String {
    format!("# {title}\n{body}\n(free shipping from {})", euros(FREE_SHIPPING_CENTS))
}

#[cfg(test)]
mod tests {
    use shop_util::text::slugify;

    use super::euros;

    #[test]
    fn formats_cents_as_euros() {
        assert_eq!(euros(2_590), "25.90 EUR");
        assert_eq!(slugify("25.90 EUR"), "25-90-eur");
    }
}
