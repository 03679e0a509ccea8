#!/usr/bin/python3
"""Writes BUILD_WEB_DIR/korvessa.html: the page with its code, wasm, pictures
and music inside, requesting nothing else (called by scripts/web.sh).

The wasm and the packed files go into the page as base64 in 64 KiB
<script type="application/octet-stream"> blocks (a browser parses many small
text runs far faster than one huge one); a short script decodes them and hands
them to the program's loader as Module.wasmBinary and
Module.getPreloadedPackage, and the program's JavaScript follows inline.
usage: web_single.py BUILD_WEB_DIR
"""
import base64
import os
import re
import sys

BLOCK_CHARS = 64 * 1024
BLOCK_BYTES = BLOCK_CHARS // 4 * 3  # whole base64 quads: each block decodes on its own
LIMIT_BYTES = 5 * 1024 * 1024
OUTPUT = "korvessa.html"


class Failure(Exception):
    pass


def read(folder, name, mode="rb"):
    path = os.path.join(folder, name)
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError as error:
        raise Failure("cannot read %s: %s" % (path, error.strerror))


def blocks(name, data):
    """The bytes as base64 blocks named `name`; the first says the total size."""
    out = []
    for at in range(0, max(len(data), 1), BLOCK_BYTES):
        size = ' data-bytes="%d"' % len(data) if at == 0 else ""
        text = base64.b64encode(data[at:at + BLOCK_BYTES]).decode("ascii")
        out.append('<script type="application/octet-stream" data-korvessa="%s"%s>%s</script>' % (name, size, text))
    return "\n".join(out)


LOADER = """<script>
  // The wasm and the packed files come from the blocks above, not from requests.
  (function () {
    function bytesOf(name) {
      var parts = document.querySelectorAll('script[data-korvessa="' + name + '"]');
      var bytes = new Uint8Array(Number(parts[0].getAttribute('data-bytes')));
      var at = 0;
      for (var p = 0; p < parts.length; ++p) {
        var text = atob(parts[p].textContent);
        for (var i = 0; i < text.length; ++i) bytes[at++] = text.charCodeAt(i);
        parts[p].textContent = '';
      }
      return bytes;
    }
    Module.wasmBinary = bytesOf('wasm');
    var packed = bytesOf('data').buffer;
    Module.getPreloadedPackage = function () { return packed; };
    window.korvessaPacked = true;
  })();
</script>"""


def inline_script(code):
    # Inside <script>, "</script" and "<!--" would end or confuse the element;
    # in JavaScript "<\\/" and "<\\!" mean the same in strings and regular expressions.
    code = code.replace("</script", "<\\/script").replace("<!--", "<\\!--")
    return "<script>\n%s\n</script>" % code


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    page = read(folder, "index.html", "r")
    code = read(folder, "index.js", "r")
    wasm = read(folder, "index.wasm")
    data = read(folder, "index.data")
    tags = re.findall(r'<script[^>]*\bsrc="index\.js"[^>]*>\s*</script>', page)
    if len(tags) != 1:
        raise Failure("%s has %d script tags loading index.js, not one" % (os.path.join(folder, "index.html"),
                                                                          len(tags)))
    if "index.wasm" not in code or "index.data" not in code:
        raise Failure("%s names no index.wasm or index.data: not the loader this page expects" %
                      os.path.join(folder, "index.js"))
    single = "\n".join([blocks("wasm", wasm), blocks("data", data), LOADER, inline_script(code)])
    page = page.replace(tags[0], single)
    path = os.path.join(folder, OUTPUT)
    size = len(page.encode("utf-8"))
    if size > LIMIT_BYTES:
        raise Failure("%s would be %d bytes, over %d" % (path, size, LIMIT_BYTES))
    partial = path + ".partial"
    with open(partial, "w") as f:
        f.write(page)
    os.replace(partial, path)
    print("web_single: %s ready (%.2f MB)" % (path, size / 1048576))


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("web_single: %s" % failure, file=sys.stderr)
        sys.exit(1)
