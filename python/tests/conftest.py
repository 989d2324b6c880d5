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


def pytest_configure(config):
    # The core's default nk is reached by most small fits here; the tests that are about
    # that warning catch it themselves.
    config.addinivalue_line("filterwarnings",
                            "ignore:the forward pass stopped at nk:zarn36.FitWarning")
