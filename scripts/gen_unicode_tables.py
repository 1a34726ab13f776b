#!/usr/bin/env python3
# Prints the code-point range tables of src/rust_syntax/unicode_tables.cpp (XID_Start,
# XID_Continue, Emoji; non-ASCII, adjacent ranges merged) from the Unicode data files of
# Debian's unicode-data package.
def load(path, prop):
    rs=[]
    for line in open(path, encoding='utf-8'):
        line=line.split('#')[0].strip()
        if not line: continue
        cp, p = [x.strip() for x in line.split(';')[:2]]
        if p!=prop: continue
        if '..' in cp: a,b=cp.split('..'); a=int(a,16); b=int(b,16)
        else: a=b=int(cp,16)
        rs.append((a,b))
    rs.sort(); out=[]
    for a,b in rs:
        if out and a<=out[-1][1]+1: out[-1]=(out[-1][0],max(out[-1][1],b))
        else: out.append((a,b))
    return out
def nonascii(rs):
    out=[]
    for a,b in rs:
        if b<0x80: continue
        out.append((max(a,0x80),b))
    return out
xs=nonascii(load('/usr/share/unicode/DerivedCoreProperties.txt','XID_Start'))
xc=nonascii(load('/usr/share/unicode/DerivedCoreProperties.txt','XID_Continue'))
em=nonascii(load('/usr/share/unicode/emoji/emoji-data.txt','Emoji'))
def emit(name, rs):
    s=f"constexpr CodeRange {name}[] = {{\n"
    items=[f"{{0x{a:X}, 0x{b:X}}}" for a,b in rs]
    line="   "
    for it in items:
        if len(line)+len(it)+2>100: s+=line.rstrip()+"\n"; line="   "
        line+=" "+it+","
    s+=line.rstrip()+"\n};\n"
    return s
print(emit('k_xid_start',xs)+"\n"+emit('k_xid_continue',xc)+"\n"+emit('k_emoji',em), end="")
