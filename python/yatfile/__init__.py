"""Read EPOC install packages (.yat) as zipfile reads zips.

    import yatfile
    with yatfile.YatFile("demo.yat") as yat:
        for info in yat.infolist():
            print(info.filename, info.file_size)
        data = yat.read(yat.namelist()[0])
        yat.extractall("out")

The reader is libyat, the library under the programs velkat and yat: the same loader,
the same name policy and the same writer as ``yat extract``.
"""

import io
import os
import threading

from yatfile import _yatfile

__all__ = [
    "BadYatFile",
    "ExtractError",
    "YatExtFile",
    "YatFile",
    "YatInfo",
    "is_yatfile",
    "language_name",
]

# libyat's statuses that the Python side tells apart.
_OPEN = 1
_BAD_PACKAGE = 2
_NO_MEMORY = 3
_ARGUMENT = 4
_READ = 5
_NOT_WHOLE = 8
_EXTRACT = 9
_FOLDER = 10

# yat_extract's language for every language, each in a folder of its own.
_ALL_LANGUAGES = 0xFFFFFFFF


def _all_languages(language):
    # "all" as yat extract --language takes it, without regard to case.
    return isinstance(language, str) and language.casefold() == "all"


_FILE_TYPES = {0: "file", 1: "text", 2: "component", 3: "run", 4: "null"}


class BadYatFile(Exception):
    """The file is no package the loader takes; the reason says where and why."""

    def __init__(self, reason, filename=None):
        super().__init__(reason if filename is None else f"{filename}: {reason}")
        self.reason = reason
        self.filename = filename


class ExtractError(Exception):
    """Some entries were not written by extractall; the others were.

    ``written`` holds the paths written, ``failures`` a (YatInfo, reason) pair for each
    entry that was not.
    """

    def __init__(self, written, failures):
        first = failures[0]
        more = f" (and {len(failures) - 1} more)" if len(failures) > 1 else ""
        super().__init__(f"{first[0].filename}: {first[1]}{more}")
        self.written = written
        self.failures = failures


def _raise(error, filename=None):
    status, system_error, reason = error.args
    if status == _BAD_PACKAGE:
        raise BadYatFile(reason, filename) from None
    if status in (_OPEN, _FOLDER):
        raise OSError(system_error or None, reason, filename) from None
    if status == _NO_MEMORY:
        raise MemoryError(reason) from None
    if status == _READ:
        raise BadYatFile(reason, filename) from None
    raise ValueError(reason) from None


def language_name(code):
    """The EPOC name of a language code ("French" for 2), or None."""
    return _yatfile.language_name(code)


def is_yatfile(filename):
    """Whether filename (a path or a file object) starts as a package does.

    The first 68 bytes are looked at, as the format module does: the two identifiers and
    the three fields that are zero in every package. Nothing is loaded.
    """
    try:
        if hasattr(filename, "read"):
            at = filename.tell()
            try:
                head = filename.read(68)
            finally:
                filename.seek(at)
            return _yatfile.detect(bytes(head))
        return _yatfile.detect_path(os.fspath(filename)) == 1
    except (OSError, ValueError, TypeError):
        return False


class YatInfo:
    """One entry of a package, as zipfile's ZipInfo is one member of a zip.

    filename      the destination path, decoded (windows-1252, or the charset given), as
                  ``yat list`` shows it
    raw_name      the destination as stored, bytes
    source        the source name, decoded; raw_source as stored
    index         its place in the package, from 0
    type          "file", "text", "component", "run", "null" (or the number stored)
    type_tag      FF, FT:TC, FR:RI, ... as ``yat list -l`` shows it
    detail, multi the words as stored
    file_size     the data's length in the package's first language
    sizes         the data's length in each language of the package, a tuple
    offsets, lengths  each variant's offset and length (one variant, or one per language)
    reachable     whether velkat reaches it by its base name; hidden_by the entry it
                  finds instead, or None
    path          the relative path that yat extract writes it to, or None
    refusal       why yat extract's name policy refuses it, or None
    """

    __slots__ = (
        "filename",
        "raw_name",
        "source",
        "raw_source",
        "index",
        "type",
        "type_tag",
        "detail",
        "multi",
        "file_size",
        "sizes",
        "offsets",
        "lengths",
        "reachable",
        "hidden_by",
        "path",
        "refusal",
    )

    def is_dir(self):
        """Always False: a package's entries are files."""
        return False

    def __repr__(self):
        return f"<YatInfo {self.index}: {self.filename!r} {self.type_tag} {self.file_size} bytes>"


class YatFile:
    """A package open for reading, in zipfile.ZipFile's shape.

    file is a path, a path-like object, or a binary file object (read at positions
    through its seek and read; one with a file descriptor is read through it). charset
    is the code page the names are decoded from, as ``yat --charset`` takes it
    ("windows-1251", "cp932", ..., or "auto" for the one of the package's first language;
    windows-1252 when None), decoded with yat's own tables: ValueError for one yat does
    not know.
    """

    def __init__(self, file, mode="r", charset=None):
        if mode != "r":
            raise ValueError("YatFile opens packages for reading only")
        self.charset = charset
        self.filename = None
        self._package = None
        try:
            if isinstance(file, (str, bytes, os.PathLike)):
                self.filename = os.fsdecode(file)
                self._package = _yatfile.Package.from_path(os.fspath(file))
            elif isinstance(file, (bytearray, memoryview)):
                self._package = _yatfile.Package.from_buffer(file)
            else:
                self.filename = getattr(file, "name", None)
                if not isinstance(self.filename, str):
                    self.filename = None
                fd = None
                try:
                    fd = file.fileno()
                except (AttributeError, OSError, io.UnsupportedOperation):
                    pass
                if fd is not None:
                    self._package = _yatfile.Package.from_descriptor(fd)
                else:
                    at = file.tell()
                    size = file.seek(0, io.SEEK_END)
                    file.seek(at)
                    self._package = _yatfile.Package.from_file(file, size)
        except _yatfile.LibraryError as error:
            _raise(error, self.filename)
        self._load()
        if charset is not None:
            self._decode(b"")

    def _load(self):
        p = self._package
        self.header = p.header()
        self._languages = [(code, name) for code, name in p.languages()]
        self._infos = None
        self._by_name = None

    def _all(self):
        # The entries' YatInfo, made by the first call that needs them: an extraction of
        # every entry needs none.
        if self._infos is not None:
            return self._infos
        p = self._open()
        infos = []
        by_name = {}
        try:
            entries = p.entries(charset=self.charset or "")
        except _yatfile.LibraryError as error:
            _raise(error, self.filename)
        for (index, ftype, detail, multi, tag, source, dest, source_text, dest_text, reachable,
             hidden_by, variants, path, refusal) in entries:
            info = YatInfo()
            info.filename = dest_text
            info.raw_name = dest
            info.raw_source = source
            info.source = source_text
            info.index = index
            info.type = _FILE_TYPES.get(ftype, ftype)
            info.type_tag = tag
            info.detail = detail
            info.multi = multi
            info.offsets = tuple(v[0] for v in variants)
            info.lengths = tuple(v[1] for v in variants)
            if multi & 1:
                info.sizes = info.lengths
            else:
                info.sizes = info.lengths * len(self._languages)
            info.file_size = info.lengths[0] if info.lengths else 0
            info.reachable = reachable
            info.hidden_by = hidden_by if hidden_by >= 0 else None
            info.path = path
            info.refusal = refusal
            infos.append(info)
            # The last entry of a name is the one that name finds, as in zipfile.
            by_name[info.filename] = info
        self._infos, self._by_name = infos, by_name
        return infos

    def _names(self):
        self._all()
        return self._by_name

    # The context manager, and closing.
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Releases the package; the entries' YatInfo stay usable."""
        if self._package is not None:
            self._package.close()
            self._package = None

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self):
        state = "closed" if self._package is None else f"{self.header['file_count']} entries"
        return f"<YatFile {self.filename!r} {state}>"

    def _open(self):
        if self._package is None:
            raise ValueError("I/O operation on a closed YatFile")
        return self._package

    # What the package holds.
    @property
    def languages(self):
        """The package's languages: (code, EPOC name or None) in the package's order."""
        return list(self._languages)

    @property
    def component_names(self):
        """The component name in each language, decoded."""
        return [self._decode(n) for n in self._open().component_names()]

    @property
    def requisites(self):
        """Each requisite as a dict: its 12 fixed bytes and its name in each language."""
        return [
            {"fixed": fixed, "names": [self._decode(n) for n in names]}
            for fixed, names in self._open().requisites()
        ]

    def _decode(self, raw):
        try:
            return self._open().decode(raw, self.charset or "")
        except _yatfile.LibraryError as error:
            _raise(error, self.filename)

    def infolist(self):
        """A YatInfo for every entry, in the package's order."""
        return list(self._all())

    def namelist(self):
        """The destination path of every entry, decoded, in the package's order."""
        return [info.filename for info in self._all()]

    def getinfo(self, name):
        """The YatInfo of the (last) entry of that destination path; KeyError if none."""
        try:
            return self._names()[name]
        except KeyError:
            raise KeyError(f"There is no entry named {name!r} in the package") from None

    def _info(self, name_or_info):
        if isinstance(name_or_info, YatInfo):
            return name_or_info
        if isinstance(name_or_info, int) and not isinstance(name_or_info, bool):
            return self._all()[name_or_info]
        return self.getinfo(name_or_info)

    def _position(self, language):
        """The position in the language table of a code, an EPOC name or None (the first)."""
        if language is None:
            return 0
        if isinstance(language, str):
            wanted = language.replace("-", " ").casefold()
            for position, (code, name) in enumerate(self._languages):
                if name is not None and name.casefold() == wanted:
                    return position
            raise ValueError(f"the package has no language {language!r}")
        for position, (code, name) in enumerate(self._languages):
            if code == language:
                return position
        raise ValueError(f"the package has no language {language!r}")

    def _variant(self, info, language):
        position = self._position(language)
        return position if info.multi & 1 else 0

    # Reading.
    def read(self, name_or_info, language=None):
        """The whole data of an entry in a language (a code, an EPOC name, or None for the
        package's first), as bytes."""
        info = self._info(name_or_info)
        try:
            return self._open().read(info.index, self._variant(info, language), 0, -1)
        except _yatfile.LibraryError as error:
            _raise(error, info.filename)

    def open(self, name_or_info, mode="r", language=None):
        """A binary file object that reads the entry's data as it is asked for (read,
        readinto, seek, tell), without loading it whole."""
        if mode != "r":
            raise ValueError("entries open for reading only")
        info = self._info(name_or_info)
        return YatExtFile(self, info, self._variant(info, language))

    def testyat(self):
        """The name of the first entry whose data is past the end of the file or cannot be
        read, or None, as zipfile's testzip(). Every entry's data is read once."""
        status, reason, findings, _ = self._open().test()
        for kind, entry, other, text in findings:
            if kind in (1, 2):
                return self._all()[entry].filename
        return None

    def test(self):
        """What ``yat test`` says: a list of (kind, YatInfo, other YatInfo or None, text),
        kind one of "past-end", "unreadable", "overlap" and "name"."""
        kinds = {1: "past-end", 2: "unreadable", 3: "overlap", 4: "name"}
        _, _, findings, _ = self._open().test()
        return [
            (kinds[kind], self._all()[entry], self._all()[other] if other >= 0 else None, text)
            for kind, entry, other, text in findings
        ]

    # Extraction.
    def extractall(self, path=None, members=None, language=None, overwrite=False,
                   skip_existing=False, max_output=None, progress=None):
        """Writes the entries (all, or the members given by name or YatInfo) below path
        (the current folder when None; made when missing) as ``yat extract`` writes them.

        A file that exists is refused unless overwrite (replace it once the new one is
        whole) or skip_existing (leave it) says otherwise. Returns the paths written; when
        any entry was not written, the others are, and ExtractError says which and why.
        progress, when given, is called after each file with (files done, files in all,
        bytes written). language "all" writes every language of the package, each in a
        folder of its own below path, as ``yat extract --language all`` does ("english/",
        "french/", ...).
        """
        if overwrite and skip_existing:
            raise ValueError("overwrite and skip_existing cannot go together")
        folder = os.fspath(path) if path is not None else os.getcwd()
        entries = None
        if members is not None:
            entries = [self._info(m).index for m in members]
        existing = 1 if overwrite else 2 if skip_existing else 0
        try:
            status, reason, written, failed = self._open().extract(
                folder, _ALL_LANGUAGES if _all_languages(language) else self._position(language),
                existing, entries, max_output or 0,
                progress=progress, charset=self.charset or "")
        except _yatfile.LibraryError as error:
            _raise(error, folder)
        failures = [(self._all()[entry], why) for entry, why in failed] if failed else []
        if failures or status == _EXTRACT:
            if not failures:
                failures.append((None, reason))
            raise ExtractError(written, failures)
        return written

    def extract(self, member, path=None, language=None, overwrite=False, skip_existing=False):
        """Writes one entry as extractall does; returns the path written (None when it was
        skipped)."""
        written = self.extractall(path, [member], language, overwrite, skip_existing)
        return written[0] if written else None


class YatExtFile(io.RawIOBase):
    """An entry's data as a binary file: read, readinto, seek and tell over the package,
    each read at its own position, so that several may be open at once."""

    def __init__(self, yat, info, variant):
        super().__init__()
        self._yat = yat
        self._package = yat._open()
        self.info = info
        self.name = info.filename
        self._variant = variant
        self._size = info.lengths[variant] if info.lengths else 0
        self._position = 0
        self._lock = threading.Lock()

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        if self.closed:
            raise ValueError("I/O operation on a closed file")
        view = memoryview(buffer).cast("B")
        with self._lock:
            try:
                got = self._package.readinto(self.info.index, self._variant, self._position, view)
            except _yatfile.LibraryError as error:
                _raise(error, self.info.filename)
            self._position += got
        return got

    def read(self, size=-1):
        if self.closed:
            raise ValueError("I/O operation on a closed file")
        with self._lock:
            try:
                data = self._package.read(self.info.index, self._variant, self._position,
                                          -1 if size is None else size)
            except _yatfile.LibraryError as error:
                _raise(error, self.info.filename)
            self._position += len(data)
        return data

    def readall(self):
        return self.read(-1)

    def seek(self, offset, whence=io.SEEK_SET):
        if self.closed:
            raise ValueError("I/O operation on a closed file")
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self._position, io.SEEK_END: self._size}[whence]
        position = base + offset
        if position < 0:
            raise ValueError("negative seek position")
        self._position = position
        return position

    def tell(self):
        return self._position

    @property
    def size(self):
        """The data's length."""
        return self._size
