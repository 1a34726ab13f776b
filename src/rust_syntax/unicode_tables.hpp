#pragma once

// Character classes of the Rust lexical grammar beyond ASCII. Internal to the
// Rust syntax reader; callers of the reader use rust_syntax.hpp only.

namespace quillmark::rust_syntax {

// XID_Start, XID_Continue and Emoji of the Unicode character database, for
// code points at or above U+0080 (ASCII is classified by the lexer itself).
bool is_xid_start_non_ascii(char32_t c);
bool is_xid_continue_non_ascii(char32_t c);
bool is_emoji_non_ascii(char32_t c);

}  // namespace quillmark::rust_syntax
