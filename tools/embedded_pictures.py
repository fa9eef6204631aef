"""Writes a C++ source that compiles pictures into a library: one static
function of a class per picture, answering the Base64 text of its PNG file
as a std::string_view. Used by the resource generators."""

import base64


def write_embedded_pictures(path, generator, what, include, owner, pictures):
    """Writes `path`: `pictures` is a list of (function name, PNG bytes)."""
    lines = [
        "// Written by tools/%s; do not edit." % generator,
        "// %s as Base64 texts of PNG files." % what,
        "",
        '#include "%s"' % include,
        "",
    ]
    for name, png in pictures:
        coded = base64.b64encode(png).decode("ascii")
        lines.append("std::string_view %s::%s() {" % (owner, name))
        lines.append("  static constexpr char kText[] =")
        for i in range(0, len(coded), 96):
            lines.append('      "%s"' % coded[i:i + 96])
        lines[-1] += ";"
        lines.append("  return std::string_view(kText, sizeof kText - 1);")
        lines.append("}")
        lines.append("")
    with open(path, "w") as f:
        f.write("\n".join(lines))
