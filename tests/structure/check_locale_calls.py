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
locale object of its own), may name such a function. The C library's texts
of system errors and of the dynamic loader follow LC_MESSAGES (strerror's
"No such file or directory" is German under de_DE): only
platform/c_messages.h asks for them, and platform/c_locale.h keeps the "C"
locale that it and the calls into libraries that compare or format by the
thread's locale run under. Times are formatted with strftime_l, never by
the locale's strftime, and C++ streams format no numbers (they follow the
global C++ locale an application may set).

Comments and string literals are not looked into, but a printf-family call
whose format converts a floating-point value ("%g", "%.15f", ...), groups
digits ("%'d") or converts wide characters ("%ls"), and a scanf-family call
whose format reads a floating-point value, count.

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
MESSAGES = ["strerror", "strerror_r", "strerror_l", "strerrorname_np", "strerrordesc_np",
            "perror", "dlerror", "strsignal", "psignal", "psiginfo", "gai_strerror", "hstrerror",
            "herror", "gettext", "dgettext", "dcgettext", "ngettext", "dngettext", "dcngettext",
            "catopen", "catgets"]
TIMES = ["strftime", "wcsftime", "strptime", "put_time", "get_time"]
FLOATS = ["strfromd", "strfromf", "strfroml", "gcvt", "qgcvt"]
STREAMS = ["cout", "cerr", "clog", "cin", "wcout", "wcerr", "wclog", "wcin", "setprecision",
           "showpoint", "scientific", "hexfloat", "defaultfloat", "put_money", "get_money"]
NAMES = CTYPE + WIDE + COMPARE + NUMBERS + LOCALE + MESSAGES + TIMES + FLOATS

# Files that may name some of them, and which.
ALLOWED = {
    "platform/text_case.h": set(CTYPE + COMPARE),
    "platform/c_number.h": {"strtod", "newlocale"},
    "platform/c_locale.h": {"newlocale", "uselocale"},
    "platform/c_messages.h": {"strerror_l", "dlerror"},
    "platform/code_page.cpp": {"newlocale", "nl_langinfo", "freelocale"},
}

NAME_RE = re.compile(r"(?<!\w)(?:std\s*::\s*|::\s*)?(" + "|".join(NAMES) + r")\b(?!\s*\.)")
# The locale class itself (std::locale, a std::locale object), apart from the
# C macros that only share the word.
LOCALE_CLASS_RE = re.compile(r"\bstd\s*::\s*locale\b")
FLOAT_FORMAT_RE = re.compile(
    r"\b(?:s?n?printf|v?fprintf|v?snprintf|v?sprintf|dprintf|asprintf)\s*\("
    r"[^;]*?\"(?:[^\"\\]|\\.)*%[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?[lL]?[fFeEgGaA]")
# Other reads of the locale's words and numbers: printf's grouping flag and
# wide-character conversions, scanf's floating-point conversions, an error
# code's text (the category's message is strerror's), and formatted I/O on a
# C++ stream other than the copy of a whole stream buffer.
PRINTF_OTHER_RE = re.compile(
    r"\b(?:s?n?printf|v?fprintf|v?snprintf|v?sprintf|dprintf|asprintf)\s*\("
    r"[^;]*?\"(?:[^\"\\]|\\.)*%(?:[-+ #0]*'|[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?l[sc])")
SCANF_FLOAT_RE = re.compile(
    r"\b(?:v?sscanf|v?fscanf|v?scanf)\s*\("
    r"[^;]*?\"(?:[^\"\\]|\\.)*%\*?\d*(?:l|L|ll)?[fFeEgGaA]")
# The standard streams and the manipulators of number formatting, named with
# their namespace (a word like "scientific" alone is no call).
STREAM_NAME_RE = re.compile(r"\bstd\s*::\s*(" + "|".join(STREAMS) + r")\b")
MESSAGE_RE = re.compile(r"_category\s*\(\s*\)\s*\.\s*message\s*\(|\.\s*message\s*\(\s*\)")
STREAM_DECL_RE = re.compile(
    r"\bstd\s*::\s*(?:w?(?:o|i)?(?:string|f)?stream|ostream|istream)\s*&?\s*(\w+)\s*[({;=]")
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
        for m in PRINTF_OTHER_RE.finditer(raw):
            if code[m.start()] != " ":
                out.append(f"{rel}:{line_of(m.start())}: printf of grouped digits or wide text")
        for m in SCANF_FLOAT_RE.finditer(raw):
            if code[m.start()] != " ":
                out.append(f"{rel}:{line_of(m.start())}: scanf of a floating-point value")
        for m in STREAM_NAME_RE.finditer(code):
            out.append(f"{rel}:{line_of(m.start())}: std::{m.group(1)}")
        for m in MESSAGE_RE.finditer(code):
            out.append(f"{rel}:{line_of(m.start())}: error code message")
        for name in set(STREAM_DECL_RE.findall(code)):
            use = re.compile(r"(?<![\w.>])" + re.escape(name) +
                             r"\s*(?:<<|>>)(?!\s*[\w.>-]*\s*(?:\.|->)\s*rdbuf\s*\(\s*\))")
            for m in use.finditer(code):
                out.append(f"{rel}:{line_of(m.start())}: formatted stream I/O")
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
