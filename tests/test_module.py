"""Start-up of the extension module and the conventions every binding shares."""

import os
import subprocess
import sys
import textwrap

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
