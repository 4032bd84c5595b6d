#!/usr/bin/env python3
"""Checks that no product source calls what the process's locale answers.

The application owns the process's locale (setlocale), and the C library's
case and class functions, its case-blind comparisons, its number reading and
writing with a decimal point, its wide-character conversions and the C++
locale objects all follow it: under a Turkish locale toupper('i') is 'i' or
0xDD, under de_DE strtod("1.5") is 1. What the system sends, stores, matches
or runs must not change with it, so the product's folders use
platform/text_case.h (the one casing and class rule) and platform/c_number.h
(numbers as the "C" locale has them) instead, and only those two files, and
code_page.cpp (which reads the user's character set on purpose, through a
locale object of its own), may name such a function.

Comments and string literals are not looked into, but a printf-family call
whose format converts a floating-point value ("%g", "%.15f", ...) counts.

Usage: check_locale_calls.py [--root DIR]
Exit 0 when nothing is found, 1 otherwise (each finding printed as
file:line: name).
"""
import argparse
import os
import re
import sys

FOLDERS = ("driver", "drda", "support", "setup", "assistant", "exchange", "outside",
           "platform", "ui", "hostsim", "shared")
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp", ".y")

CTYPE = ["toupper", "tolower", "isalpha", "isalnum", "isdigit", "isxdigit", "isspace",
         "isblank", "isupper", "islower", "isprint", "ispunct", "iscntrl", "isgraph",
         "isascii", "toascii"]
WIDE = ["towupper", "towlower", "towctrans", "wctype", "iswalpha", "iswalnum", "iswdigit",
        "iswxdigit", "iswspace", "iswblank", "iswupper", "iswlower", "iswprint", "iswpunct",
        "iswcntrl", "iswgraph", "iswctype", "mbstowcs", "wcstombs", "mbtowc", "wctomb",
        "mbrtowc", "wcrtomb", "mblen", "mbrlen", "mbsrtowcs", "wcsrtombs", "btowc", "wctob"]
COMPARE = ["strcasecmp", "strncasecmp", "strcoll", "strxfrm", "wcscoll", "wcsxfrm",
           "wcscasecmp", "wcsncasecmp"]
NUMBERS = ["strtod", "strtof", "strtold", "atof", "stod", "stof", "stold", "localeconv",
           "strfmon"]
LOCALE = ["setlocale", "newlocale", "uselocale", "duplocale", "nl_langinfo", "imbue",
          "use_facet", "has_facet", "regex", "wregex", "wstring_convert", "codecvt"]
NAMES = CTYPE + WIDE + COMPARE + NUMBERS + LOCALE

# Files that may name some of them, and which.
ALLOWED = {
    "platform/text_case.h": set(CTYPE + COMPARE),
    "platform/c_number.h": {"strtod", "newlocale"},
    "platform/code_page.cpp": {"newlocale", "nl_langinfo", "freelocale"},
}

NAME_RE = re.compile(r"(?<!\w)(?:std\s*::\s*|::\s*)?(" + "|".join(NAMES) + r")\b(?!\s*\.)")
# The locale class itself (std::locale, a std::locale object), apart from the
# C macros that only share the word.
LOCALE_CLASS_RE = re.compile(r"\bstd\s*::\s*locale\b")
FLOAT_FORMAT_RE = re.compile(
    r"\b(?:s?n?printf|v?fprintf|v?snprintf|v?sprintf|dprintf|asprintf)\s*\("
    r"[^;]*?\"(?:[^\"\\]|\\.)*%[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?[lL]?[fFeEgGaA]")
TOKEN_RE = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:[^\"\\\n]|\\.)*\"|'(?:[^'\\\n]|\\.)*'", re.S)


def blank_out(text):
    """Comments and literals as blanks, newlines kept, so that line numbers
    stay true."""
    return TOKEN_RE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def product_files(root):
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXT):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def findings(root):
    out = []
    for rel, path in product_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
        code = blank_out(raw)
        allowed = ALLOWED.get(rel, set())

        def line_of(offset):
            return raw.count("\n", 0, offset) + 1

        for m in NAME_RE.finditer(code):
            if m.group(1) not in allowed:
                out.append(f"{rel}:{line_of(m.start())}: {m.group(1)}")
        for m in LOCALE_CLASS_RE.finditer(code):
            out.append(f"{rel}:{line_of(m.start())}: std::locale")
        for m in FLOAT_FORMAT_RE.finditer(raw):
            # Only a call that is code, not one quoted in a comment.
            if code[m.start()] != " ":
                out.append(f"{rel}:{line_of(m.start())}: printf of a floating-point value")
    return out


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    args = p.parse_args(argv)
    found = findings(args.root)
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
