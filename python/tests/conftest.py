"""Shared fixtures: the shipped sample as a DataFrame."""
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "data", "sample.csv")


@pytest.fixture(scope="session")
def sample():
    pd = pytest.importorskip("pandas")
    frame = pd.read_csv(SAMPLE)
    frame["site"] = frame["site"].astype("category")
    return frame.drop(columns="load"), frame["load"]
