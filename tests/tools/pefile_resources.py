#!/usr/bin/python3
"""A reader of a program's resources independent of varnel's: Debian's python3-pefile walks the tree.

    pefile_resources.py texts PROGRAM LANGUAGE   the texts of one language (1033, 2052, ...)
    pefile_resources.py list PROGRAM             every resource: type name language size sha256

Texts are printed as resource_demo.exe prints them, one per line as "kind id: text" in tree order,
empty texts left out, \\ tab CR LF written as \\\\ \\t \\r \\n. String tables and version values are
read by pefile itself; pefile has no reader of menus, dialogs or message tables, so their templates
are read here from the bytes pefile gives."""
import hashlib
import struct
import sys

import pefile

RT_MENU, RT_DIALOG, RT_STRING, RT_MESSAGETABLE, RT_VERSION = 4, 5, 6, 11, 16


class Malformed(Exception):
    pass


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


class Reader:
    """Little-endian fields of one resource's bytes; a read past its end is an error."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        size = struct.calcsize("<" + fmt)
        if self.at + size > len(self.data):
            raise Malformed("read past the end of the resource")
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += size
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.at
        while True:
            if end + 2 > len(self.data):
                raise Malformed("text without its terminating zero")
            if self.data[end:end + 2] == b"\0\0":
                break
            end += 2
        text = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return text

    def text_or_ordinal(self):
        """The text, or None for an ordinal (0xFFFF then the number)."""
        if self.take("H") == 0xFFFF:
            self.take("H")
            return None
        self.at -= 2
        return self.text()

    def align(self):
        self.at += -self.at % 4


def menu_texts(data):
    r = Reader(data)
    version, offset = r.take("HH")
    r.at += offset
    texts = []
    if version == 0:
        def items():
            while True:
                flags = r.take("H")
                if not flags & 0x10:  # MF_POPUP items have no ID
                    r.take("H")
                texts.append(r.text())
                if flags & 0x10:
                    items()
                if flags & 0x80:  # MF_END
                    return
    elif version == 1:
        def items():
            while True:
                _type, _state, _id, flags = r.take("IIIH")
                texts.append(r.text())
                r.align()
                if flags & 0x01:  # a popup: its help ID, then its items
                    r.take("I")
                    items()
                if flags & 0x80:
                    return
    else:
        raise Malformed("menu template version %d" % version)
    items()
    return texts


def dialog_texts(data):
    r = Reader(data)
    extended = r.take("HH") == (1, 0xFFFF)
    if extended:
        _help, _exstyle, style, count = r.take("IIIH")
    else:
        r.at = 0
        style, _exstyle, count = r.take("IIH")
    r.take("hhhh")
    r.text_or_ordinal()  # menu
    r.text_or_ordinal()  # class
    texts = [r.text()]
    if style & 0x40:  # DS_SETFONT: the point size (and weight, italic, charset), the face name
        r.take("HHBB" if extended else "H")
        r.text()
    for _ in range(count):
        r.align()
        r.take("IIIhhhhI" if extended else "IIhhhhH")
        r.text_or_ordinal()  # class
        texts.append(r.text_or_ordinal())
        creation_data = r.take("H")
        r.at += creation_data
    return [t for t in texts if t is not None]


def message_texts(data):
    r = Reader(data)
    messages = []
    for block in range(r.take("I")):
        r.at = 4 + 12 * block
        low, high, offset = r.take("III")
        r.at = offset
        for message_id in range(low, high + 1):
            start = r.at
            length, flags = r.take("HH")
            if length < 4:
                raise Malformed("message entry of length %d" % length)
            body = data[r.at:start + length]
            # ANSI entries are in the system's code page: 936, the one this tool writes for.
            text = body.decode("utf-16-le") if flags & 1 else body.decode("gbk", errors="replace")
            messages.append((message_id, text.split("\0")[0]))
            r.at = start + length
    return messages


def resources(pe):
    """(type, name, language entry) in tree order; names and types are numbers or strings."""
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                yield (kind.id if kind.name is None else str(kind.name),
                       name.id if name.name is None else str(name.name), language)


def print_texts(pe, wanted):
    def line(kind, key, text):
        if text:
            print("%s %s: %s" % (kind, key, escaped(text)))

    for kind, name, language in resources(pe):
        if language.id != wanted:
            continue
        data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
        if kind == RT_MENU:
            for text in menu_texts(data):
                line("menu", name, text)
        elif kind == RT_DIALOG:
            for text in dialog_texts(data):
                line("dialog", name, text)
        elif kind == RT_STRING:
            strings = {}
            pefile.parse_strings(data, (name - 1) * 16, strings)
            for string_id in sorted(strings):
                line("string", string_id, strings[string_id])
        elif kind == RT_MESSAGETABLE:
            for message_id, text in message_texts(data):
                line("message", message_id, text)
        elif kind == RT_VERSION:
            pe.FileInfo = []
            pe.parse_version_information(language.data.struct)
            for info in pe.FileInfo[-1] if pe.FileInfo else []:
                for table in getattr(info, "StringTable", []):
                    for key, value in table.entries.items():
                        line("version", key.decode("utf-8"), value.decode("utf-8").rstrip("\0"))


def print_list(pe):
    for kind, name, language in resources(pe):
        data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
        print(kind, name, language.id, len(data), hashlib.sha256(data).hexdigest())


def main(argv):
    if len(argv) < 3 or argv[1] not in ("texts", "list") or (argv[1] == "texts") != (len(argv) == 4):
        sys.stderr.write(__doc__)
        return 2
    pe = pefile.PE(argv[2], fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    try:
        if argv[1] == "texts":
            print_texts(pe, int(argv[3]))
        else:
            print_list(pe)
    except (Malformed, UnicodeDecodeError, pefile.PEFormatError) as error:
        sys.stderr.write("pefile_resources.py: %s: %s\n" % (argv[2], error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
