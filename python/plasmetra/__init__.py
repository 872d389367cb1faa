"""Simulation and fitting of laser-induced plasma emission spectra (LIBS) under LTE.

Everything is provided by the compiled extension module ``plasmetra._plasmetra``
and re-exported here.
"""

try:
    from . import _plasmetra
except ModuleNotFoundError as err:  # pragma: no cover - only without a built extension
    raise ModuleNotFoundError(
        f"{err}: the compiled extension is missing; build it with `make build` "
        "or install the package with `pip install .`", name=err.name) from err

from ._plasmetra import *  # noqa: E402,F403

__doc__ = _plasmetra.__doc__
__version__ = _plasmetra.__version__
__all__ = [name for name in dir(_plasmetra) if not name.startswith("_")]
