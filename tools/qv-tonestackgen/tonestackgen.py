#!/usr/bin/python3
"""Derives the amp simulation's closed-form tone stacks from their netlists.

Each netlist in data/ampsimtonestacks/ is a small passive network in the
netlist library's form: a source VA driving InA, the stack's output at OutA,
resistors and capacitors whose values are numbers or brace expressions linear
in one of the working knob values T, M, L, P and V (a pot's two halves are
R*X and R*(1-X)). The transfer function V(OutA)/V(InA) is found by nodal
analysis in exact rational arithmetic, as the ratio of two cofactors of the
nodal admittance matrix with the source node kept in it, each multiplied by
the product of every resistance so that the knob values enter as
polynomials. The result, numerator and denominator in ascending powers of s
with each coefficient a polynomial in the knob values, is written as C++
tables that the tone-stack coefficients evaluate.

    tools/qv-tonestackgen/tonestackgen.py [SOURCE_DIR]

writes models/amps/ampsim/ampsimtonestacknetworks.cpp. Only the standard
library is used.
"""

import os
import re
import sys
from fractions import Fraction

KNOBS = ("T", "M", "L", "P", "V")
SUFFIX = {"f": Fraction(1, 10**15), "p": Fraction(1, 10**12), "n": Fraction(1, 10**9),
          "u": Fraction(1, 10**6), "m": Fraction(1, 10**3), "k": Fraction(10**3),
          "meg": Fraction(10**6), "g": Fraction(10**9)}


class NetlistError(Exception):
    pass


def number(text):
    match = re.fullmatch(r"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)(meg|[fpnumkg])?[a-zA-Z]*", text)
    if not match:
        raise NetlistError("not a value: " + text)
    value = Fraction(match.group(1))
    if match.group(2):
        value *= SUFFIX[match.group(2).lower()]
    return value


# A linear form is a dict: None -> constant, knob name -> coefficient.
def linear_add(a, b, sign=1):
    out = dict(a)
    for k, v in b.items():
        out[k] = out.get(k, 0) + sign * v
    return {k: v for k, v in out.items() if v != 0}


def linear_scale(a, c):
    return {k: v * c for k, v in a.items() if v * c != 0}


def parse_expression(text):
    tokens = re.findall(r"\d+\.?\d*(?:[eE][-+]?\d+)?(?:meg|[fpnumkg])?|\.\d+(?:[eE][-+]?\d+)?|[A-Za-z_]\w*|[-+*()]", text)
    if "".join(tokens) != re.sub(r"\s+", "", text):
        raise NetlistError("cannot read expression: " + text)
    pos = [0]

    def peek():
        return tokens[pos[0]] if pos[0] < len(tokens) else None

    def take():
        pos[0] += 1
        return tokens[pos[0] - 1]

    def atom():
        t = take()
        if t == "(":
            v = expr()
            if take() != ")":
                raise NetlistError("unbalanced: " + text)
            return v
        if t == "-":
            return linear_scale(atom(), -1)
        if t in KNOBS:
            return {t: Fraction(1)}
        return {None: number(t)}

    def term():
        v = atom()
        while peek() == "*":
            take()
            w = atom()
            if set(v) - {None} and set(w) - {None}:
                raise NetlistError("not linear: " + text)
            if set(v) - {None}:
                v = linear_scale(v, w.get(None, 0))
            else:
                v = linear_scale(w, v.get(None, 0))
        return v

    def expr():
        v = term()
        while peek() in ("+", "-"):
            sign = 1 if take() == "+" else -1
            v = linear_add(v, term(), sign)
        return v

    v = expr()
    if peek() is not None:
        raise NetlistError("trailing text: " + text)
    if len(set(v) - {None}) > 1:
        raise NetlistError("one knob per element: " + text)
    return v


def element_value(text):
    if text.startswith("{") and text.endswith("}"):
        return parse_expression(text[1:-1])
    return {None: number(text)}


def read_netlist(path):
    meta = {}
    elements = []
    source = None
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if not line:
            continue
        if line.startswith("*"):
            match = re.match(r"\*\s*([a-z ]+):\s*(.*)", line)
            if match:
                meta[match.group(1).strip()] = match.group(2).strip()
            continue
        if line.startswith("."):
            continue
        words = line.split()
        kind = words[0][0].upper()
        if kind == "V":
            source = (words[1], words[2])
        elif kind in "RC":
            if len(words) != 4:
                raise NetlistError(path + ": " + line)
            value = element_value(words[3])
            if kind == "C" and set(value) - {None}:
                raise NetlistError("capacitors take fixed values: " + line)
            elements.append((kind, words[0], words[1], words[2], value))
        else:
            raise NetlistError(path + ": element kind " + kind)
    if source is None or source[1] != "0":
        raise NetlistError(path + ": needs VA InA 0")
    return meta, source[0], elements


# Polynomials: dict exponent tuple -> Fraction.
def padd(a, b):
    out = dict(a)
    for k, v in b.items():
        w = out.get(k, 0) + v
        if w:
            out[k] = w
        else:
            out.pop(k, None)
    return out


def pmul(a, b):
    out = {}
    for ka, va in a.items():
        for kb, vb in b.items():
            k = tuple(x + y for x, y in zip(ka, kb))
            out[k] = out.get(k, 0) + va * vb
    return {k: v for k, v in out.items() if v}


def pneg(a):
    return {k: -v for k, v in a.items()}


def determinant(matrix, width):
    n = len(matrix)
    one = {(0,) * width: Fraction(1)}
    memo = {}

    def expand(col, rows):
        if col == n:
            return one
        key = (col, rows)
        if key in memo:
            return memo[key]
        total = {}
        for i, r in enumerate(rows):
            entry = matrix[r][col]
            if not entry:
                continue
            minor = expand(col + 1, rows[:i] + rows[i + 1:])
            if minor:
                product = pmul(entry, minor)
                total = padd(total, pneg(product) if i % 2 else product)
        memo[key] = total
        return total

    return expand(0, tuple(range(n)))


def transfer(source_node, elements):
    """Numerator and denominator as dicts (power of s, T, M, L, P, V) -> Fraction."""
    nodes = []
    for _, _, a, b, _ in elements:
        for node in (a, b):
            if node != "0" and node not in nodes:
                nodes.append(node)
    if source_node not in nodes or "OutA" not in nodes:
        raise NetlistError("needs nodes InA and OutA")
    resistors = [e for e in elements if e[0] == "R"]
    width = 1 + len(resistors)  # s, then one conductance per resistor
    matrix = [[{} for _ in nodes] for _ in nodes]

    def stamp(a, b, y):
        ia = nodes.index(a) if a != "0" else None
        ib = nodes.index(b) if b != "0" else None
        if ia is not None:
            matrix[ia][ia] = padd(matrix[ia][ia], y)
        if ib is not None:
            matrix[ib][ib] = padd(matrix[ib][ib], y)
        if ia is not None and ib is not None:
            matrix[ia][ib] = padd(matrix[ia][ib], pneg(y))
            matrix[ib][ia] = padd(matrix[ib][ia], pneg(y))

    index = 0
    for kind, _, a, b, value in elements:
        e = [0] * width
        if kind == "R":
            e[1 + index] = 1
            index += 1
            stamp(a, b, {tuple(e): Fraction(1)})
        else:
            e[0] = 1
            stamp(a, b, {tuple(e): value[None]})

    def cofactor(row, col):
        minor = [[matrix[r][c] for c in range(len(nodes)) if c != col] for r in range(len(nodes)) if r != row]
        d = determinant(minor, width)
        return pneg(d) if (row + col) % 2 else d

    iin = nodes.index(source_node)
    iout = nodes.index("OutA")
    numerator = cofactor(iin, iout)
    denominator = cofactor(iin, iin)

    # Every cofactor is multilinear in the conductances: multiplying through by
    # the product of all resistances turns a conductance present in a term into
    # 1 and one absent into its resistance, a polynomial in the knob values.
    def resistance(value):
        out = {}
        for k, v in value.items():
            e = [0] * 6
            if k is not None:
                e[1 + KNOBS.index(k)] = 1
            out[tuple(e)] = v
        return out

    rvalues = [resistance(r[4]) for r in resistors]

    def substitute(poly):
        out = {}
        for e, c in poly.items():
            term = {(e[0], 0, 0, 0, 0, 0): c}
            for k, r in enumerate(rvalues):
                if e[1 + k] > 1:
                    raise NetlistError("a conductance appears squared")
                if e[1 + k] == 0:
                    term = pmul(term, r)
            out = padd(out, term)
        return out

    num = substitute(numerator)
    den = substitute(denominator)
    # A common power of s cancels.
    low = min(e[0] for e in list(num) + list(den))
    if low:
        num = {(e[0] - low,) + e[1:]: v for e, v in num.items()}
        den = {(e[0] - low,) + e[1:]: v for e, v in den.items()}
    return num, den


def normalise(num, den):
    """Scales both so that the largest knob-free denominator coefficient of the
    lowest power of s is 1; the response does not change."""
    lowest = min(e[0] for e in den)
    ref = [abs(v) for e, v in den.items() if e[0] == lowest]
    scale = 1 / max(ref)
    return ({e: v * scale for e, v in num.items()}, {e: v * scale for e, v in den.items()})


def terms_of(num, den):
    monomials = sorted({e[1:] for e in list(num) + list(den)}, key=lambda m: (sum(m), tuple(reversed(m))))
    order = max(e[0] for e in list(num) + list(den))
    rows = []
    for m in monomials:
        b = [float(num.get((p,) + m, 0)) for p in range(6)]
        a = [float(den.get((p,) + m, 0)) for p in range(6)]
        rows.append((m, b, a))
    return order, rows


def cpp_number(x):
    return "0" if x == 0 else repr(x)


def emit(members, out_path):
    lines = [
        "// Generated by tools/qv-tonestackgen/tonestackgen.py from data/ampsimtonestacks/*.cir.",
        "// Do not edit: change a netlist and run the generator again.",
        "",
        '#include "models/amps/ampsim/ampsimtonestacknetworks.h"',
        "",
        "namespace ampsim",
        "{",
        "namespace",
        "{",
    ]
    for name, meta, order, rows in members:
        lines.append("// " + meta.get("stack", name))
        lines.append("const ToneStackTerm %sTerms[] = {" % name)
        lines.append("    // T, M, L, P, V exponents; numerator b0..b5; denominator a0..a5")
        for m, b, a in rows:
            lines.append("    { { %s }, { %s }, { %s } }," % (", ".join(str(x) for x in m),
                                                            ", ".join(cpp_number(x) for x in b),
                                                            ", ".join(cpp_number(x) for x in a)))
        lines.append("};")
        lines.append("")
    lines.append("} // namespace")
    lines.append("")
    for name, meta, order, rows in members:
        lines.append("const ToneStackNetwork %s { %sTerms, %d, %d };" % (name, name, len(rows), order))
    lines.append("} // namespace ampsim")
    lines.append("")
    text = "\n".join(lines)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    folder = os.path.join(root, "data", "ampsimtonestacks")
    members = []
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".cir"):
            continue
        meta, source, elements = read_netlist(os.path.join(folder, file))
        num, den = normalise(*transfer(source, elements))
        for e in list(num) + list(den):
            if max(e[1:]) > 2:
                raise NetlistError(file + ": a knob enters beyond its square")
        order, rows = terms_of(num, den)
        if "order" in meta and int(meta["order"]) != order:
            raise NetlistError("%s: order %d, expected %s" % (file, order, meta["order"]))
        name = "network" + "".join(w.capitalize() for w in re.split(r"[_\-]", file[:-4]))
        members.append((name, meta, order, rows))
        print("%-28s order %d, %d terms" % (file, order, len(rows)))
    emit(members, os.path.join(root, "models", "amps", "ampsim", "ampsimtonestacknetworks.cpp"))


if __name__ == "__main__":
    main()
