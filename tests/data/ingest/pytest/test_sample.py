import sys

import pytest


def test_passes():
    assert 1 + 1 == 2


def test_fails():
    print("captured stdout line")
    print("captured stderr line", file=sys.stderr)
    assert [1, 2] == [1, 3]


def test_errors_in_fixture(broken):
    pass


@pytest.fixture
def broken():
    raise RuntimeError("fixture exploded")


@pytest.mark.skip(reason="not ready")
def test_skipped():
    pass


@pytest.mark.xfail(reason="known bug")
def test_expected_failure():
    assert False


@pytest.mark.parametrize("n", [1, 2])
def test_param(n):
    assert n == 1


class TestGroup:
    def test_method(self):
        assert "text".upper() == "TEXT"
