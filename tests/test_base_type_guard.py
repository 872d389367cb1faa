"""Creating an instance of pybind11's bare base type raises instead of aborting the
interpreter (copyreg does it when pickling with protocol 0 or 1)."""

import pickle

import pytest

import plasmetra as pm


@pytest.mark.parametrize("protocol", [0, 1])
@pytest.mark.parametrize("make", [lambda: pm.MaxNorm, lambda: pm.Spectrum([1.0], [2.0])],
                         ids=["enum", "spectrum"])
def test_old_pickle_protocols_raise(make, protocol):
    with pytest.raises(TypeError):
        pickle.dumps(make(), protocol=protocol)


def test_bare_base_and_python_subclasses_of_it():
    base = pm.Spectrum.__mro__[1]
    with pytest.raises(TypeError, match="cannot create"):
        base()

    class Unbound(base):
        pass

    with pytest.raises(TypeError, match="cannot create 'Unbound' instances"):
        Unbound()

    class Derived(pm.Spectrum):
        pass

    assert Derived([1.0], [2.0]).irradiance.tolist() == [2.0]


@pytest.mark.parametrize("cls", [pm.LTEModel, pm.LTELayers, pm.Spectrum, pm.GenericSpectrometer,
                                 pm.Experiment, pm.LTETimeIntegrated],
                         ids=lambda c: c.__name__)
def test_new_without_init_is_refused(cls):
    # Such an instance would have no native object behind it.
    with pytest.raises(TypeError, match="with __new__ alone: call the class"):
        cls.__new__(cls)


def test_construction_routes_that_stay_open():
    class Model(pm.LTEModel):
        def __init__(self):
            super().__init__({"Fe": 1.0}, 1e4, 1e23, 1e-3)

    assert Model().temperature == 1e4
    restored = pickle.loads(pickle.dumps(pm.LossType.L1Loss, protocol=2))
    assert restored == pm.L1Loss
    assert type(pm.Spectrum([1.0], [2.0]).wavelengths).__name__ == "ndarray"


MODULE_CLASSES = [c for c in vars(pm._plasmetra).values()
                  if isinstance(c, type) and issubclass(c, pm.Spectrum.__mro__[1])]


@pytest.mark.parametrize("cls", MODULE_CLASSES, ids=lambda c: c.__name__)
def test_subclass_init_without_base_init_names_the_subclass(cls):
    def skip_base(self, *args):
        pass

    long_name = "Ω" + "x" * 260
    direct = type("Sub", (cls,), {"__init__": skip_base})
    renamed = type("Sub", (cls,), {"__init__": skip_base, "__qualname__": "Outer.Sub"})
    deeper = type(long_name, (direct,), {})
    cases = [(direct, "Sub"), (renamed, "Sub"), (deeper, long_name[:200])]
    for sub, shown in cases:
        with pytest.raises(TypeError) as raised:
            sub()
        assert str(raised.value) == f"{shown}.__init__() must be called when overriding __init__"
