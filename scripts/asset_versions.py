"""The entity tag of a built-in file, and the version under which the pages ask for it.

A page, script or style sheet of the project's own names another built-in file by its absolute
path, "/static/NAME" in quotes or in url(...). The build appends "?v=" and that file's entity tag,
so a file that browsers keep for a year is asked for anew whenever its bytes change, and nobody
writes a version by hand. A file is versioned after the files it names, so its own tag covers
theirs. A name that no built-in file has, a query written in the source, or files that name each
other stop the build.
"""
import hashlib
import re

# Hex digits of the SHA-256 kept as the entity tag: 128 bits, no collision among a build's files.
TAG_DIGITS = 32
# A path after a quote or an opening parenthesis, up to the quote, parenthesis or query after it.
REFERENCE = re.compile(rb"(?<=[\"'(])/static/([A-Za-z0-9_./-]*)(\?[^\"')\s]*)?(?=[\"')])")


class VersionError(Exception):
    pass


def entity_tag(data):
    return hashlib.sha256(data).hexdigest()[:TAG_DIGITS]


def versioned(served, own):
    """The bytes of each file named in `own` with its references versioned.

    `served` maps each name a request reaches ("static/js/auth.js", "templates/index.html") to
    its bytes as built; `own` lists the names whose references are versioned. Files outside
    `own` stand as they are and are not read for references."""
    done = {}

    def final(name, within):
        if name in done:
            return done[name]
        if name not in own:
            return served[name]
        if name in within:
            raise VersionError(f"{name} names itself through {' -> '.join(within)}")

        def version(found):
            path, query = found.group(1).decode(), found.group(2)
            where = f"{name}: /static/{path}"
            if not path or path.endswith("/"):
                # A folder that a script completes at run time.
                if query:
                    raise VersionError(f"{where}: a folder takes no query")
                return found.group(0)
            if query:
                raise VersionError(f"{where}{query.decode()}: the build writes the version")
            target = "static/" + path
            if target not in served:
                raise VersionError(f"{where}: no built-in file has this name")
            tag = entity_tag(final(target, within + [name]))
            return found.group(0) + b"?v=" + tag.encode()

        done[name] = REFERENCE.sub(version, served[name])
        return done[name]

    return {name: final(name, []) for name in sorted(own)}
