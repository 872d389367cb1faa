"""Simulation and fitting of laser-induced plasma emission spectra (LIBS) under LTE.

Everything is provided by the compiled extension module ``plasmetra._plasmetra``
and re-exported here.
"""

try:
    from . import _plasmetra
    from ._plasmetra import *  # noqa: F403
except ImportError as err:  # pragma: no cover - only without a built extension
    raise ImportError(
        f"{err}\nThe compiled extension plasmetra._plasmetra could not be imported: "
        "build it with `make build` (or install the package with `pip install .`)."
    ) from err

__doc__ = _plasmetra.__doc__
__version__ = _plasmetra.__version__
__all__ = [name for name in dir(_plasmetra) if not name.startswith("_")]
