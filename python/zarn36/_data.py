"""Python's containers as the core's named columns: arrays, DataFrames and dicts in, one
data handle out. Numeric columns go over as numbers (NaN missing); every other column as
the text of its cells (None, NaN, NaT and pd.NA missing; dates in ISO form), which the core
reads as it reads a table's cells."""
import numbers

import numpy as np

from . import _lib

try:
    import pandas as _pd
except ImportError:  # pandas is optional
    _pd = None


def is_frame(X):
    return _pd is not None and isinstance(X, _pd.DataFrame)


def _is_missing(v):
    if v is None:
        return True
    if isinstance(v, (float, np.floating)):
        return v != v
    return _pd is not None and (v is _pd.NA or v is _pd.NaT)


def cell_text(v):
    """The text of a cell: text as it is, a number in its shortest form (3 and 3.0 are both
    "3"), True and False by name; None for a missing cell."""
    if _is_missing(v):
        return None
    if isinstance(v, str):
        return v
    if isinstance(v, (bool, np.bool_)):
        return str(bool(v))
    if isinstance(v, numbers.Real):
        f = float(v)
        if f.is_integer() and abs(f) < 1e16:
            return repr(int(f))
        return repr(f)
    if isinstance(v, bytes):
        return v.decode("utf-8", "replace")
    return str(v)


def _cells(values, name):
    """The cells of a sequence as (distinct texts, encoded; code of each cell), None the
    missing cell; each distinct value is converted once."""
    index = {}
    codes = []
    for v in values:
        t = v if type(v) is str else cell_text(v)
        k = index.get(t)
        if k is None:
            k = index[t] = len(index)
        codes.append(k)
    what = "column %s" % name
    texts = [None if t is None else _lib.utf8(t, what) for t in index]
    return texts, np.array(codes, dtype=np.intp)


def _date_cells(values, name):
    """Dates and times as ISO text (2020-01-31, 2020-01-31T12:30), which the core reads as
    days since 1970-01-01; NaT missing."""
    v = np.asarray(values)
    if np.datetime_data(v.dtype)[0] in ("Y", "M", "W"):
        v = v.astype("datetime64[D]")
    texts = np.datetime_as_string(v, unit="auto").tolist()
    return _cells([None if m else t for t, m in zip(texts, np.isnat(v).tolist())], name)


def _is_text_dtype(dt):
    """Column types taken as categorical without being named: category, text, bool."""
    if _pd is not None and isinstance(dt, _pd.CategoricalDtype):
        return True
    return getattr(dt, "kind", "O") in "OUSb" or str(dt) in ("string", "boolean")


def frame_categoricals(X):
    """Names of a DataFrame's category, object, text and bool columns."""
    if not is_frame(X):
        return []
    return [str(c) for c, dt in X.dtypes.items() if _is_text_dtype(dt)]


def add_column(data, name, col):
    """Adds one column (a numpy array or a pandas Series) to a data handle."""
    if _pd is not None and isinstance(col, _pd.Series):
        dt = col.dtype
        if isinstance(dt, _pd.CategoricalDtype):
            cats = col.cat.categories
            codes = col.cat.codes.to_numpy()
            if cats.dtype.kind in "fiu":
                values = np.asarray(cats, dtype=np.float64)[codes]
                values[codes < 0] = np.nan
                data.add_numbers(name, values)
                return
            texts, cat_codes = _cells(list(cats), name)
            texts.append(None)
            # Code -1 (missing) takes the last entry: None.
            data.add_cells(name, texts, np.append(cat_codes, len(texts) - 1)[codes])
            return
        if dt.kind in "fiu" and str(dt) != "boolean":
            data.add_numbers(name, col.to_numpy(dtype=np.float64, na_value=np.nan))
            return
        if dt.kind == "c":
            raise ValueError("Complex data not supported (column %s)" % name)
        if dt.kind == "M":
            if getattr(dt, "tz", None) is not None:
                col = col.dt.tz_convert("UTC").dt.tz_localize(None)
            data.add_cells(name, *_date_cells(col.to_numpy(), name))
            return
        if dt.kind == "m":
            raise ValueError("column %s: data of type %s are not supported" % (name, dt))
        data.add_cells(name, *_cells(col.tolist(), name))
        return
    col = np.asarray(col)
    if col.ndim != 1:
        raise ValueError("column %s is not one-dimensional" % name)
    kind = col.dtype.kind
    if kind in "fiu":
        data.add_numbers(name, col)
    elif kind == "c":
        raise ValueError("Complex data not supported (column %s)" % name)
    elif kind in "bOUS":
        data.add_cells(name, *_cells(col.tolist(), name))
    elif kind == "M":
        data.add_cells(name, *_date_cells(col, name))
    else:
        raise ValueError("column %s: data of type %s are not supported" % (name, col.dtype))


def columns_of(X, names=None):
    """X as (names, columns): a DataFrame or dict by its keys, else a 2-D array by position
    (a 1-D array is one column), named by names or x1, x2, ..."""
    if is_frame(X):
        return [str(c) for c in X.columns], [X.iloc[:, j] for j in range(X.shape[1])]
    if isinstance(X, dict):
        return [str(k) for k in X], list(X.values())
    arr = np.asarray(X)
    if arr.ndim == 1:
        arr = arr.reshape(-1, 1)
    if arr.ndim != 2:
        raise ValueError("X must be a 2-D array, got %d dimensions" % arr.ndim)
    p = arr.shape[1]
    given = list(names) if names is not None else ["x%d" % (j + 1) for j in range(p)]
    if len(given) != p:
        raise ValueError("%d names for %d columns" % (len(given), p))
    return [str(n) for n in given], [arr[:, j] for j in range(p)]


def data_of(names, cols, extra=()):
    """A data handle of the named columns and the (name, column) pairs of extra."""
    data = _lib.DataHandle()
    for name, col in list(zip(names, cols)) + list(extra):
        add_column(data, name, col)
    return data


def select(X, wanted):
    """The columns of X that a model reads: by name from a DataFrame or dict (each column
    of that name, so a repeated one is refused by the core), by position from an array
    (named by wanted)."""
    if is_frame(X) or isinstance(X, dict):
        have, cols = columns_of(X)
        keep = set(wanted)
        return [(n, c) for n, c in zip(have, cols) if n in keep]
    have, cols = columns_of(X)
    if len(cols) != len(wanted):
        raise ValueError("X has %d columns, the model has %d predictors"
                         % (len(cols), len(wanted)))
    return list(zip(wanted, cols))
