"""The rules of a minified style sheet kept for the class names that the pages use.

A selector is kept when every class it requires is in use (one within `:not(...)` is not
required); a rule keeps its kept selectors and goes when none is left. Rules within @media and
@supports are cut alike, and those blocks go when they keep no rule; an animation stays when its
name is in use. The names in use are the words of the quoted strings of the sources (class
attributes, script strings), so a class that a script writes whole counts, a word of a comment
does not.
"""
import re
from pathlib import Path

# A quoted string of one line: "..." '...' or `...`.
QUOTED = re.compile(r"\"([^\"\n]*)\"|'([^'\n]*)'|`([^`\n]*)`")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_-]*")
SELECTOR_CLASS = re.compile(r"\.(-?[A-Za-z_][A-Za-z0-9_-]*)")
NESTED = ("@media", "@supports")
KEYFRAMES = ("@keyframes", "@-webkit-keyframes")


class SheetError(Exception):
    pass


def quoted_words(sources):
    """Each word of the quoted strings of `sources`, with the first file that names it."""
    words = {}
    for source in sources:
        for quoted in QUOTED.finditer(Path(source).read_text(encoding="utf-8")):
            for word in WORD.findall(quoted.group(0)):
                words.setdefault(word, source)
    return words


def items(text):
    """The top-level items of a minified style sheet: ("comment", text), ("statement", text)
    or ("rule", prelude, body)."""
    out, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            return out
        if text.startswith("/*", at):
            end = text.find("*/", at)
            if end == -1:
                raise SheetError("a comment is not closed")
            out.append(("comment", text[at:end + 2]))
            at = end + 2
            continue
        start = text.find("{", at)
        semicolon = text.find(";", at)
        if text[at] == "@" and semicolon != -1 and (start == -1 or semicolon < start):
            out.append(("statement", text[at:semicolon + 1]))
            at = semicolon + 1
            continue
        if start == -1:
            raise SheetError(f"text after the last rule: {text[at:at + 40]!r}")
        depth, end = 1, start + 1
        while depth:
            if end == len(text):
                raise SheetError("a rule is not closed")
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            end += 1
        out.append(("rule", text[at:start].strip(), text[start + 1:end - 1]))
        at = end


def required_classes(selector):
    """The classes an element must have for `selector` to match it. Those within a functional
    pseudo-class (`:not(.x)`, `:is(...)`) are not required: `:not(.x)` matches without it."""
    plain, depth = [], 0
    for ch in selector:
        depth += ch == "("
        if depth == 0:
            plain.append(ch)
        depth -= ch == ")" and depth > 0
    return SELECTOR_CLASS.findall("".join(plain))


def selectors(prelude):
    """The selectors of a rule's prelude, split at the commas outside parentheses."""
    out, depth, start = [], 0, 0
    for at, ch in enumerate(prelude):
        depth += {"(": 1, ")": -1}.get(ch, 0)
        if ch == "," and depth == 0:
            out.append(prelude[start:at])
            start = at + 1
    out.append(prelude[start:])
    return out


def cut(text, used, dropped=()):
    """The sheet `text` without the rules for classes outside `used`, the at-rules that begin with
    one of `dropped` and the animations that `used` does not name."""
    kept = []
    for item in items(text):
        if item[0] != "rule":
            kept.append(item[1])
            continue
        _, prelude, body = item
        if prelude.startswith(NESTED):
            inner = cut(body, used, dropped)
            if inner:
                kept.append(prelude + "{" + inner + "}")
        elif prelude.startswith(tuple(dropped)):
            continue
        elif prelude.startswith(KEYFRAMES):
            if prelude.split()[-1] in used:
                kept.append(prelude + "{" + body + "}")
        elif prelude.startswith("@"):
            kept.append(prelude + "{" + body + "}")
        else:
            chosen = [s for s in selectors(prelude)
                      if all(name in used for name in required_classes(s))]
            if chosen:
                kept.append(",".join(chosen) + "{" + body + "}")
    return "".join(kept)
