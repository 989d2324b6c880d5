"""The host core libspline through ctypes: finding it, its calls, its errors and handles."""
import ctypes
import json
import os
import threading

import numpy as np

_HERE = os.path.dirname(os.path.abspath(__file__))
_NAME = "libspline.so"

_cache = {}
_cache_lock = threading.Lock()


class Error(Exception):
    """A call of the core that failed; code is its return code."""

    code = 0

    def __init__(self, message, code=None):
        super().__init__(message)
        if code is not None:
            self.code = code


class SettingsError(Error, ValueError):
    """Settings or options the core refused (the message names the key)."""


class DataError(Error, ValueError):
    """Data the core refused: a missing column, a cell that is not a number, ..."""


class FitError(Error, RuntimeError):
    """The spline library refused the fit."""


class ModelError(Error, ValueError):
    """Not a model file, another version, or a damaged record."""


class FileError(Error, OSError):
    """A file that could not be read or written."""


class OutOfMemory(Error, MemoryError):
    """Memory the core could not obtain."""


class InternalError(Error, RuntimeError):
    """A failure inside the core."""


_ERRORS = {1: DataError, 2: SettingsError, 3: DataError, 4: FitError, 5: ModelError,
           6: FileError, 7: OutOfMemory, 8: InternalError}


def library_path():
    """$SPLINE_LIB, else the copy installed with the package, else the source tree's build."""
    env = os.environ.get("SPLINE_LIB")
    if env:
        return env
    packaged = os.path.join(_HERE, _NAME)
    if os.path.exists(packaged):
        return packaged
    return os.path.join(_HERE, "..", "..", "build", "linux", "bin", _NAME)


_P = ctypes.c_void_p
_PP = ctypes.POINTER(ctypes.c_void_p)
_S = ctypes.c_char_p
_SP = ctypes.POINTER(ctypes.c_char_p)
_N = ctypes.c_size_t
_D = ctypes.POINTER(ctypes.c_double)
_I = ctypes.c_int
_OUT = ctypes.POINTER(ctypes.c_void_p)  # char** and handle** alike

_SIGNATURES = {
    "spline_version": ([], _S),
    "spline_last_error": ([], _S),
    "spline_free": ([_P], None),
    "spline_data_new": ([_OUT], _I),
    "spline_data_add_numbers": ([_P, _S, _D, _N], _I),
    "spline_data_add_labels": ([_P, _S, _P, _N], _I),
    "spline_data_add_text": ([_P, _S, _P, _N], _I),
    "spline_data_set_na_values": ([_P, _P, _N], _I),
    "spline_data_rows": ([_P, ctypes.POINTER(_N)], _I),
    "spline_data_free": ([_P], None),
    "spline_fit": ([_P, _S, _OUT], _I),
    "spline_model_load": ([_S, _OUT], _I),
    "spline_model_read": ([_S, _OUT], _I),
    "spline_model_save": ([_P, _S], _I),
    "spline_model_write": ([_P, _OUT], _I),
    "spline_model_strip": ([_P, _OUT], _I),
    "spline_model_with_data": ([_P, _P, _OUT], _I),
    "spline_model_rename": ([_P, _S, _OUT], _I),
    "spline_model_free": ([_P], None),
    "spline_model_info": ([_P, _OUT], _I),
    "spline_model_messages": ([_P, _OUT], _I),
    "spline_predict_messages": ([_P, _P, _S, _D, _N, _OUT], _I),
    "spline_basis": ([_P, _P, _S, _D, _N, _N], _I),
    "spline_predict_interval": ([_P, _P, _S, _D, _D, _D, _D, _N], _I),
    "spline_report": ([_P, _P, _OUT], _I),
    "spline_summary": ([_P, _P, _OUT], _I),
    "spline_partial_dependence": ([_P, _P, _S, _OUT], _I),
    "spline_export": ([_P, _S, _OUT], _I),
    "spline_model_classes": ([_P, ctypes.POINTER(_N)], _I),
    "spline_model_class": ([_P, _N, _OUT], _I),
    "spline_predict_classes": ([_P, _P, _S, _D, _N, _N], _I),
    "spline_predict_classes_messages": ([_P, _P, _S, _D, _N, _N, _OUT], _I),
}


def library():
    """The core, every call declared (an undeclared one would pass pointers as C int)."""
    path = library_path()
    with _cache_lock:
        lib = _cache.get(path)
        if lib is None:
            lib = _Declared(ctypes.CDLL(path))
            _cache[path] = lib
    return lib


class _Declared:
    """The library with the calls of _SIGNATURES only."""

    def __init__(self, cdll):
        for name, (args, res) in _SIGNATURES.items():
            f = getattr(cdll, name)
            f.argtypes = args
            f.restype = res
            setattr(self, name, f)


def check(code):
    """Raises the error of a nonzero return code with the core's text for this thread."""
    if code != 0:
        text = library().spline_last_error().decode("utf-8", "replace")
        raise _ERRORS.get(code, InternalError)(text, code)


def utf8(text, what):
    """text as a C string: UTF-8, without NUL (a C string would end there)."""
    if not isinstance(text, str):
        raise TypeError("%s must be a string, got %s" % (what, type(text).__name__))
    if "\0" in text:
        raise ValueError("%s holds a NUL character" % what)
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError("%s is not valid Unicode text" % what) from None


def options(d):
    """A dict of settings or options as JSON text for the core."""
    return json.dumps(d).encode("utf-8")


def taken_text(call, *args):
    """Calls f(*args, char**) and returns the text, released with spline_free."""
    out = ctypes.c_void_p()
    check(call(*args, ctypes.byref(out)))
    try:
        return ctypes.string_at(out.value).decode("utf-8")
    finally:
        library().spline_free(out)


class Handle:
    """An owned pointer of the core, released once."""

    _free = None

    def __init__(self, ptr):
        self.ptr = ptr
        self._lib = library()

    def __del__(self):
        ptr, self.ptr = getattr(self, "ptr", None), None
        if ptr:
            getattr(self._lib, self._free)(ptr)


class DataHandle(Handle):
    _free = "spline_data_free"

    def __init__(self):
        out = ctypes.c_void_p()
        check(library().spline_data_new(ctypes.byref(out)))
        super().__init__(out.value)
        # Missing values in text cells are the empty cell only: a Python caller's "NA" is
        # a label like any other.
        check(self._lib.spline_data_set_na_values(self.ptr, None, 0))
        self._keep = []

    def add_numbers(self, name, values):
        values = np.ascontiguousarray(values, dtype=np.float64)
        check(self._lib.spline_data_add_numbers(
            self.ptr, utf8(name, "a column name"),
            values.ctypes.data_as(_D), values.size))

    def add_cells(self, name, texts, codes, text=True):
        """A column of cells: texts (bytes, or None for a missing cell) and the index into
        texts of each cell."""
        buf, ptrs = _pointer_array(texts)
        cells = ptrs[codes] if len(codes) else np.zeros(1, dtype=np.uintp)
        call = self._lib.spline_data_add_text if text else self._lib.spline_data_add_labels
        check(call(self.ptr, utf8(name, "a column name"), cells.ctypes.data, len(codes)))
        del buf

    def rows(self):
        n = _N()
        check(self._lib.spline_data_rows(self.ptr, ctypes.byref(n)))
        return n.value


def _pointer_array(cells):
    """One buffer of NUL-ended strings and the array of their addresses (0 for None)."""
    present = [c for c in cells if c is not None]
    buf = ctypes.create_string_buffer(b"\0".join(present) + b"\0")
    base = ctypes.addressof(buf)
    ptrs = np.zeros(len(cells), dtype=np.uintp)
    at = 0
    for k, c in enumerate(cells):
        if c is not None:
            ptrs[k] = base + at
            at += len(c) + 1
    return buf, ptrs


class ModelHandle(Handle):
    _free = "spline_model_free"

    @classmethod
    def made_by(cls, call, *args):
        out = ctypes.c_void_p()
        code = call(*args, ctypes.byref(out))
        if code != 0:
            check(code)
        return cls(out.value)
