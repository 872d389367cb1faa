"""Start-up of the extension module and the conventions every binding shares."""

import os
import subprocess
import sys
import textwrap

import pytest

import plasmetra as pm
from plasmetra import _plasmetra


def test_module_attributes():
    assert _plasmetra.__version__ == "dev"
    assert _plasmetra.ENZYME_ENABLED is True
    assert "Laser-Induced Breakdown Spectroscopy (LIBS)" in _plasmetra.__doc__
    assert pm.__all__ and all(getattr(pm, name) is getattr(_plasmetra, name) for name in pm.__all__)


def test_sub_interpreters_are_refused():
    code = textwrap.dedent("""
        import _interpreters
        interp = _interpreters.create()
        _interpreters.exec(interp, '''
        try:
            import plasmetra._plasmetra
        except ImportError as e:
            print("ImportError:", e)
        ''')
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True, env=os.environ).stdout
    assert out.strip() == ("ImportError: module plasmetra._plasmetra does not support "
                           "loading in subinterpreters")


# One instance of every class that has a read-only property; a class that gains one
# needs an entry here. Class-level properties (pybind11's static ones, such as an
# enum's __members__) are pybind11's own and are left out.
INSTANCES = {
    "LTETimeIntegrated": lambda: pm.LTETimeIntegrated({"Mg": 1.0}, *map(float, range(1, 11))),
    "LossType": lambda: pm.L2Loss,
    "NormalizationType": lambda: pm.MaxNorm,
}
READ_ONLY = [(cls.__name__, name) for cls in vars(_plasmetra).values() if isinstance(cls, type)
             for name, member in vars(cls).items()
             if type(member) is property and member.fset is None]


@pytest.mark.parametrize(("cls", "name"), READ_ONLY, ids=[".".join(c) for c in READ_ONLY])
def test_read_only_properties_name_themselves(cls, name):
    instance = INSTANCES[cls]()
    with pytest.raises(AttributeError) as err:
        setattr(instance, name, 1.0)
    assert str(err.value) == f"property '{name}' of '{cls}' object has no setter"
