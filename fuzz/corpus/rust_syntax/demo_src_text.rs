/// Lower-cases `input` and joins its words with dashes.
pub fn slugify(input: &str) -> String {
    input
        .split(|c: char| !c.is_alphanumeric())
        .filter(|word| !word.is_empty())
        .map(str::to_lowercase)
        .collect::<Vec<_>>()
        .join("-")
}

#[cfg(test)]
mod tests {
    use super::slugify;

    #[test]
    fn joins_words_with_dashes() {
        assert_eq!(slugify("Gift Card"), "gift-card");
    }
}
