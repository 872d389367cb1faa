"""Spectrum and the loss/normalization enumerations: conversions, copies, errors,
comparisons and pickling."""

import copy
import pickle

import numpy as np
import pytest

import plasmetra as pm


class TestSpectrum:
    def test_lists_and_ints_convert_to_float64(self):
        s = pm.Spectrum([200.0, 300.0], [1, 2])
        assert s.irradiance.dtype == np.float64
        assert s.irradiance.tolist() == [1.0, 2.0]
        assert s.wavelengths.tolist() == [200.0, 300.0]

    @pytest.mark.parametrize(
        ("wavelengths", "irradiance", "message"),
        [
            (np.zeros((3, 1)), [1.0, 2.0], "Arrays must be 1-dimensional"),
            (np.zeros((3, 1)), [1.0, 2.0, 3.0], "Arrays must be 1-dimensional"),
            ([1.0, 2.0], np.zeros((2, 2)), "Arrays must be 1-dimensional"),
            (None, [1.0], "Arrays must be 1-dimensional"),
            (2.0, [1.0], "Arrays must be 1-dimensional"),
            ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0, 4.0],
             "Wavelength and irradiance arrays must have the same size"),
        ],
        ids=["column", "column-same-length", "2d-second", "none", "scalar", "lengths"],
    )
    def test_constructor_errors(self, wavelengths, irradiance, message):
        with pytest.raises(RuntimeError) as info:
            pm.Spectrum(wavelengths, irradiance)
        assert str(info.value) == message

    @pytest.mark.parametrize(
        "call",
        [
            lambda: pm.Spectrum(wavelengths=[1.0], irradiance=[2.0]),
            lambda: pm.Spectrum([1.0]),
            lambda: pm.Spectrum([1.0], [2.0], [3.0]),
            lambda: pm.Spectrum(["a"], [2.0]),
        ],
        ids=["keywords", "one-argument", "three-arguments", "not-numeric"],
    )
    def test_calls_that_fit_no_signature(self, call):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            call()

    def test_empty(self):
        s = pm.Spectrum([], [])
        assert s.wavelengths.shape == (0,)
        assert s.irradiance.shape == (0,)

    def test_strided_views_keep_index_order(self):
        a = np.arange(10.0)
        s = pm.Spectrum(a[::-1], a[::-1])
        assert s.wavelengths.tolist() == [9.0 - i for i in range(10)]
        s.irradiance = a[::3]
        assert s.irradiance.tolist() == [0.0, 3.0, 6.0, 9.0]

    def test_values_cross_by_copy(self):
        w = np.array([1.0, 2.0, 3.0])
        s = pm.Spectrum(w, w)
        w[0] = 7.0
        got = s.wavelengths
        got[0] = 5.0
        assert s.wavelengths[0] == 1.0
        new = np.array([4.0, 5.0])
        s.irradiance = new
        new[0] = 9.0
        assert s.irradiance.tolist() == [4.0, 5.0]

    def test_setters_compare_no_lengths(self):
        s = pm.Spectrum(np.arange(5.0), np.arange(5.0))
        s.irradiance = [1.0, 2.0, 3.0]
        assert len(s.wavelengths) == 5
        assert len(s.irradiance) == 3

    def test_setter_rejects_other_dimensions_and_keeps_values(self):
        s = pm.Spectrum([1.0, 2.0], [3.0, 4.0])
        for bad in ([[1.0], [2.0]], 5.0):
            with pytest.raises(RuntimeError) as info:
                s.wavelengths = bad
            assert str(info.value) == "Array must be 1-dimensional"
        assert s.wavelengths.tolist() == [1.0, 2.0]


LOSS_MEMBERS = [("L2Loss", 0), ("IntensityWeightedLoss", 1), ("L1Loss", 2), ("LogL2Loss", 3),
                ("WeightedL2Loss", 4)]
NORM_MEMBERS = [("MaxNorm", 0), ("AnalyticNorm", 1), ("OptimizedScaleNorm", 2)]


class TestEnumerations:
    @pytest.mark.parametrize(("enum", "members"),
                             [(pm.LossType, LOSS_MEMBERS), (pm.NormalizationType, NORM_MEMBERS)],
                             ids=["LossType", "NormalizationType"])
    def test_members_values_and_module_attributes(self, enum, members):
        assert [(name, m.value) for name, m in enum.__members__.items()] == members
        for name, value in members:
            member = getattr(enum, name)
            assert getattr(pm._plasmetra, name) is member
            assert int(member) == value
            assert member.name == name
            assert hash(member) == value

    def test_text(self):
        assert repr(pm.L1Loss) == "<LossType.L1Loss: 2>"
        assert str(pm.L1Loss) == "LossType.L1Loss"
        seven = pm.LossType(7)
        assert seven.name == "???"
        assert int(seven) == 7
        assert repr(seven) == "<LossType.???: 7>"
        assert "Members:\n\n  MaxNorm\n\n  AnalyticNorm\n\n  OptimizedScaleNorm" in (
            pm.NormalizationType.__doc__)

    @pytest.mark.parametrize(
        ("left", "right", "equal"),
        [
            (pm.L2Loss, pm.L2Loss, True),
            (pm.L2Loss, pm.LossType(0), True),
            (pm.L2Loss, 0, True),
            (pm.IntensityWeightedLoss, True, True),
            (pm.L2Loss, 1, False),
            (pm.L2Loss, 0.0, False),
            (pm.L2Loss, None, False),
            (pm.L2Loss, "L2Loss", False),
            (pm.L2Loss, pm.MaxNorm, False),
            (pm.L2Loss, np.int64(0), False),
            (pm.L2Loss, -1, False),
        ],
        ids=["member", "constructed", "int", "bool", "other-int", "float", "none", "str",
             "other-enum", "numpy-int", "negative"],
    )
    def test_equality(self, left, right, equal):
        assert (left == right) is equal
        assert (left != right) is (not equal)

    def test_no_ordering(self):
        with pytest.raises(TypeError):
            pm.L2Loss < pm.L1Loss  # noqa: B015

    def test_constructor(self):
        four = pm.LossType(4)
        assert four == pm.WeightedL2Loss
        assert four is not pm.WeightedL2Loss
        assert pm.LossType(pm.AnalyticNorm) == pm.IntensityWeightedLoss
        assert pm.LossType(np.uint8(2)) == pm.L1Loss
        assert pm.LossType(2**32 - 1).value == 2**32 - 1
        for bad in (-1, 1.0, "1", 2**32, None):
            with pytest.raises(TypeError):
                pm.LossType(bad)

    def test_members_serve_as_indexes(self):
        assert ["a", "b", "c"][pm.L1Loss] == "c"

    @pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
    def test_pickle(self, protocol):
        back = pickle.loads(pickle.dumps(pm.OptimizedScaleNorm, protocol=protocol))
        assert type(back) is pm.NormalizationType
        assert back == pm.OptimizedScaleNorm
        assert back.name == "OptimizedScaleNorm"
        odd = pickle.loads(pickle.dumps(pm.LossType(9), protocol=protocol))
        assert odd.value == 9

    def test_copy(self):
        for member in (pm.LogL2Loss, pm.AnalyticNorm):
            assert copy.copy(member) == member
            assert copy.deepcopy(member) == member
