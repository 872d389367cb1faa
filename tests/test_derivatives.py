"""Exact derivatives of the flat pipeline, seen from Python: the names and layout of
the results, the per-line gradients and vector-Jacobian products, their errors,
purity, and agreement with central finite differences of compute_loss and of the
simulated spectrum."""

import re

import numpy as np
import pytest

import plasmetra as pm
from helpers import ROMAN, ion_rows, line_row

RATIOS = {"Ca": 0.3, "Fe": 0.7}
REAL_RATIOS = {"Al": 0.2, "Cu": 0.3, "Fe": 0.5}  # for the real database
W = np.linspace(400.0, 410.0, 401)  # 0.025 nm: fine enough for the Aryelle too

# The lines of the tiny database, in the order of the per-line arrays for a Ca-Fe
# plasma (elements in byte order, stages ascending, lines in file order). The real
# database gives every line one temperature-independent Stark width and no shift;
# these lines carry the terms that make the width depend on the temperature (a1, a2)
# and shift the centre (b0, b1, b2), sit close to both ends of the grid, fall below
# the default accuracy cut, or lie beyond the range.
TINY_LINES = [
    ("ca_low_end", "Ca", 1, 400.3, 2e8, {"ek": 3.1}),
    ("ca_shifted", "Ca", 1, 404.0, 1e8, {"ek": 3.1, "b0": 1.0, "b1": 0.2, "b2": -0.05}),
    ("ca_ii_width_of_t", "Ca", 2, 408.0, 1.4e8, {"a1": 0.5, "a2": -0.1}),
    ("fe_width_and_shift", "Fe", 1, 402.0, 5e7,
     {"ek": 3.2, "a1": 0.5, "a2": -0.1, "b0": 0.5, "b1": -0.1, "b2": 0.02}),
    ("fe_plain", "Fe", 1, 405.5, 1e8, {}),
    ("fe_weak", "Fe", 1, 406.2, 1e-2, {}),  # below the default accuracy cut
    ("fe_high_end", "Fe", 1, 409.9, 1e8, {"ek": 3.3}),
    ("fe_outside", "Fe", 1, 415.0, 1e8, {}),  # beyond the last measured wavelength
    ("fe_ii_shifted", "Fe", 2, 403.3, 8e7, {"ek": 4.0, "a1": -0.3, "b0": 0.8, "b1": 0.1}),
]
INDEX = {label: i for i, (label, *_) in enumerate(TINY_LINES)}


def ion_and_position(label):
    """The ion of a tiny line and its position among that ion's lines."""
    _, element, stage, *_ = TINY_LINES[INDEX[label]]
    ion = f"{element} {ROMAN[stage - 1]}"
    same_ion = [t[0] for t in TINY_LINES if t[1] == element and t[2] == stage]
    return ion, same_ion.index(label)


@pytest.fixture
def tiny(load_tiny_db):
    """The tiny lines, with levels and ionization energies for Ca, Fe and Mg (Mg has
    no line at all)."""
    ionization, levels = [], []
    for symbol in ("Ca", "Fe", "Mg"):
        rows = ion_rows(symbol, 6)
        ionization += rows[0]
        levels += rows[1]
    lines = [line_row(el, sp, wl, aki, **kw) for _, el, sp, wl, aki, kw in TINY_LINES]
    load_tiny_db(lines, ionization, levels)


@pytest.fixture
def pinned_grid():
    """Keeps the evaluation grid still under small changes of the inputs. The fine
    grid follows the narrowest line width, which moves with the temperature, the
    electron density and the Stark multipliers, while the derivatives hold it fixed;
    a finite difference would measure the grid's stretching as well. With so few
    samples per width the output spacing is always the finer step, and with an
    accuracy of 0 no line is dropped and no wing is cut, so the control flow cannot
    change within a step."""
    pm.set_fine_samples_per_fwhm(1e-6)
    pm.set_accuracy(0.0)


def make_model(kind, temperature=10000.0, ratios=RATIOS):
    t = temperature
    if kind == "lte":
        return pm.LTEModel(ratios, t, 1e23, 1e-3)
    if kind == "layers":  # the second layer's Mg is not part of the flat model
        return pm.LTELayers([ratios, {**ratios, "Mg": 0.2}], [t, 8000.0], [1e23, 5e22],
                            [1e-3, 5e-4])
    if kind == "shared":
        return pm.LTESharedLayers(dict(ratios), [t, 8000.0], [1e23, 5e22], [1e-3, 5e-4])
    if kind == "timeint":
        return pm.LTETimeIntegrated(ratios, t, 7000.0, 1e-6, 1e23, 3e22, 1e-6, 1e-3, 2e-3,
                                    1e-6, 2e-6, 3)
    if kind == "twotime":
        return pm.LTETwoTime(ratios, t, 1e23, 1e-3, 7000.0, 3e22, 2e-3, 0.6)
    raise ValueError(kind)


def make_instrument(kind):
    return {"generic": lambda: pm.GenericSpectrometer(0.05, 0.01),
            "sloping": lambda: pm.SlopingSpectrometer(1.5e-4, 7.8e-3),
            "chemcam": pm.ChemCam,
            "aryelle": pm.Aryelle}[kind]()


def measured(wavelengths=W):
    """A measured spectrum that differs from every model below."""
    model = pm.LTEModel(RATIOS, 9000.0, 8e22, 1e-3)
    spectrometer = make_instrument("generic")
    return pm.Spectrum(wavelengths, spectrometer.calculate_spectrum(wavelengths, model))


def experiment(model="lte", instrument="generic", normalization=pm.MaxNorm, loss=pm.L2Loss):
    return pm.Experiment(loss, make_model(model), make_instrument(instrument), measured(),
                         normalization)


def accessors(e, name):
    """Getter and setter of a parameter of the experiment by its gradient name."""
    if name == "scale_factor":
        return (lambda: e.scale_factor), (lambda v: setattr(e, "scale_factor", v))
    if name in ("scale_vio", "scale_visnir"):
        instrument = e.instrument
        return (lambda: getattr(instrument, name)), (lambda v: setattr(instrument, name, v))
    model = e.plasma_model
    return (lambda: model.get_parameter(name)), (lambda v: model.set_parameter(name, v))


def central_difference(f, get, set_, relative_step=1e-6):
    value = get()
    step = relative_step * abs(value)
    set_(value + step)
    up = f()
    set_(value - step)
    down = f()
    set_(value)
    return (up - down) / (2.0 * step)


def every_result(e):
    n_out = len(e.true_spectrum.wavelengths)
    adjoint = np.linspace(-1.0, 1.0, n_out)
    return (pm.get_gradients(e), pm.get_jacobian(e), pm.get_aki_gradient(e),
            pm.get_stark_gradient(e), pm.spectrum_vjp_aki(e, adjoint),
            pm.spectrum_vjp_stark(e, adjoint))


# --- names and layout ---------------------------------------------------------------

@pytest.mark.parametrize(("model", "instrument", "normalization", "names"), [
    ("lte", "generic", pm.MaxNorm,
     ["Ca", "Fe", "electron_density", "length", "temperature"]),
    ("lte", "chemcam", pm.OptimizedScaleNorm,
     ["Ca", "Fe", "electron_density", "length", "scale_factor", "scale_vio", "scale_visnir",
      "temperature"]),
    ("lte", "aryelle", pm.AnalyticNorm,
     ["Ca", "Fe", "electron_density", "length", "temperature"]),
    ("layers", "sloping", pm.OptimizedScaleNorm,
     ["layer_0_Ca", "layer_0_Fe", "layer_0_electron_density", "layer_0_length",
      "layer_0_temperature", "layer_1_Ca", "layer_1_Fe", "layer_1_electron_density",
      "layer_1_length", "layer_1_temperature", "scale_factor"]),
    ("shared", "chemcam", pm.MaxNorm,
     ["Ca", "Fe", "layer_0_electron_density", "layer_0_length", "layer_0_temperature",
      "layer_1_electron_density", "layer_1_length", "layer_1_temperature", "scale_vio",
      "scale_visnir"]),
    ("timeint", "generic", pm.MaxNorm,
     ["Ca", "Fe", "electron_density", "end_electron_density", "end_length",
      "end_temperature", "integration_time", "length", "start_electron_density",
      "start_length", "start_temperature", "tau_electron_density", "tau_length",
      "tau_temperature", "temperature"]),
    ("twotime", "aryelle", pm.OptimizedScaleNorm,
     ["Ca", "Fe", "early_electron_density", "early_length", "early_temperature",
      "electron_density", "late_electron_density", "late_length", "late_temperature",
      "length", "scale_factor", "temperature", "weight_early"]),
])
def test_gradient_names_in_byte_order(tiny, model, instrument, normalization, names):
    e = experiment(model, instrument, normalization)
    gradients = pm.get_gradients(e)
    assert list(gradients) == names
    assert all(type(v) is float and np.isfinite(v) for v in gradients.values())
    assert pm.get_jacobian(e).shape == (len(W), len(names))


@pytest.mark.parametrize(("model", "read"), [
    ("timeint", "start_temperature"), ("twotime", "early_temperature")])
def test_unread_base_state_of_the_time_models_has_zero_derivative(tiny, model, read):
    e = experiment(model)
    gradients = pm.get_gradients(e)
    jacobian = pm.get_jacobian(e)
    for name in ("temperature", "electron_density", "length"):
        assert gradients[name] == 0.0
    # The base state leads the parameter vector; the quantities actually read do not vanish.
    assert np.all(jacobian[:, :3] == 0.0)
    assert gradients[read] != 0.0


@pytest.mark.parametrize(("normalization", "n_params"), [(pm.MaxNorm, 5),
                                                       (pm.OptimizedScaleNorm, 6)])
def test_jacobian_layout_and_scale_factor_column(tiny, normalization, n_params):
    jacobian = pm.get_jacobian(experiment(normalization=normalization))
    assert jacobian.shape == (len(W), n_params) and jacobian.dtype == np.float64
    assert jacobian.flags.f_contiguous and jacobian.strides == (8, 8 * len(W))
    # Every model parameter moves the spectrum; the scale factor only moves the loss.
    assert np.all(np.any(jacobian[:, :5] != 0.0, axis=0))
    assert np.all(jacobian[:, 5:] == 0.0)


# --- per-line gradients and vector-Jacobian products ---------------------------------

def test_aki_gradient_is_the_vjp_of_the_loss_adjoint(tiny):
    e = experiment(normalization=pm.OptimizedScaleNorm)
    e.scale_factor = 1.3
    # Without continuum, the generic spectrometer's spectrum is the flat road's.
    y = e.instrument.calculate_spectrum(W, e.plasma_model)
    truth = e.true_spectrum.irradiance
    m_t = max(truth.max(), 0.0)
    x = e.scale_factor
    s, t = y / (x * m_t), truth / m_t
    assert pm.compute_loss(e) == pytest.approx(np.sum((s - t) ** 2), rel=1e-10)
    adjoint = 2.0 * (s - t) / (x * m_t)  # d loss / d y_sim
    for gradient, vjp in ((pm.get_aki_gradient, pm.spectrum_vjp_aki),
                          (pm.get_stark_gradient, pm.spectrum_vjp_stark)):
        expected = vjp(e, adjoint)
        np.testing.assert_allclose(gradient(e), expected, rtol=0,
                                   atol=1e-9 * np.abs(expected).max())


def test_vjp_adjoints_zero_and_as_a_list(tiny):
    e = experiment()
    n_aki = len(TINY_LINES)
    adjoint = list(np.linspace(0.5, 1.5, len(W)))
    for vjp in (pm.spectrum_vjp_aki, pm.spectrum_vjp_stark):
        zero = vjp(e, np.zeros(len(W)))
        assert zero.shape == (n_aki,) and np.all(zero == 0.0)
        from_list = vjp(e, adjoint)
        assert from_list.shape == (n_aki,) and np.any(from_list != 0.0)
        np.testing.assert_array_equal(from_list, vjp(e, np.array(adjoint)))


def test_dropped_and_distant_lines_get_no_derivative(tiny):
    e = experiment()
    results = every_result(e)[2:]
    for label in ("fe_weak", "fe_outside"):
        assert all(r[INDEX[label]] == 0.0 for r in results), label
    assert all(r[INDEX["fe_plain"]] != 0.0 for r in results)
    # Without the accuracy cut the weak line is drawn and has a derivative.
    pm.set_accuracy(0.0)
    assert pm.get_aki_gradient(e)[INDEX["fe_weak"]] != 0.0
    assert pm.get_aki_gradient(e)[INDEX["fe_outside"]] == 0.0


def test_elements_without_lines_give_empty_per_line_results(tiny):
    e = pm.Experiment(pm.L2Loss, pm.LTEModel({"Mg": 1.0}, 10000.0, 1e23, 1e-3),
                      make_instrument("generic"), measured())
    adjoint = np.ones(len(W))
    for result in (pm.get_aki_gradient(e), pm.get_stark_gradient(e),
                   pm.spectrum_vjp_aki(e, adjoint), pm.spectrum_vjp_stark(e, adjoint)):
        assert result.shape == (0,) and result.dtype == np.float64
    assert list(pm.get_gradients(e)) == ["Mg", "electron_density", "length", "temperature"]
    assert np.all(pm.get_jacobian(e) == 0.0)  # nothing is drawn


# --- errors ----------------------------------------------------------------------------

@pytest.mark.parametrize("vjp", [pm.spectrum_vjp_aki, pm.spectrum_vjp_stark],
                         ids=["aki", "stark"])
@pytest.mark.parametrize("extra", [1, -1])
def test_adjoint_of_the_wrong_length(tiny, vjp, extra):
    e = experiment()
    message = (f"{vjp.__name__}: adjoint length ({len(W) + extra}) must equal "
               f"n_out ({len(W)})")
    with pytest.raises(RuntimeError, match=re.escape(message)):
        vjp(e, np.ones(len(W) + extra))


def one_too_many(e):
    return np.ones(len(e.true_spectrum.wavelengths) + 1)


# Every function that flattens an experiment; the adjoints are one value too long, so
# the errors of the flattening must come before the adjoint's length check.
FLATTENING_CALLS = {
    "compute_loss": pm.compute_loss,
    "get_gradients": pm.get_gradients,
    "get_jacobian": pm.get_jacobian,
    "get_aki_gradient": pm.get_aki_gradient,
    "get_stark_gradient": pm.get_stark_gradient,
    "spectrum_vjp_aki": lambda e: pm.spectrum_vjp_aki(e, one_too_many(e)),
    "spectrum_vjp_stark": lambda e: pm.spectrum_vjp_stark(e, one_too_many(e)),
}


@pytest.mark.parametrize("call", FLATTENING_CALLS.values(), ids=FLATTENING_CALLS.keys())
def test_loss_weights_of_the_wrong_length(tiny, call):
    w = np.linspace(400.0, 410.0, 5)
    e = pm.Experiment(pm.L2Loss, make_model("lte"), make_instrument("generic"), measured(w))
    e.loss_weights = [1.0, 1.0, 1.0, 1.0]
    # The forward loss reads weights only for WeightedL2Loss.
    assert np.isfinite(pm.loss(e))
    message = "Experiment.loss_weights length (4) must match true_spectrum length (5)"
    with pytest.raises(RuntimeError, match=re.escape(message)):
        call(e)


@pytest.mark.parametrize("call", FLATTENING_CALLS.values(), ids=FLATTENING_CALLS.keys())
@pytest.mark.parametrize(("model", "message"), [
    # The flat road gives every layer the element list of the first one.
    (lambda: pm.LTELayers([RATIOS, {"Fe": 1.0}], [1e4, 1e4], [1e23, 1e23], [1e-3, 1e-3]),
     "^map::at$"),
    (lambda: pm.LTEModel({"Xx": 1.0}, 1e4, 1e23, 1e-3), "^unordered_map::at$"),
], ids=["layer-lacks-an-element", "unknown-element"])
def test_failed_lookups_while_flattening(tiny, call, model, message):
    e = pm.Experiment(pm.L2Loss, model(), make_instrument("generic"), measured())
    with pytest.raises(IndexError, match=message):
        call(e)


@pytest.mark.parametrize("call", [
    lambda: pm.get_gradients(None), lambda: pm.compute_loss(None),
    lambda: pm.get_jacobian(None), lambda: pm.get_aki_gradient(None),
    lambda: pm.get_stark_gradient(None), lambda: pm.spectrum_vjp_aki(None, [1.0, 2.0]),
    lambda: pm.spectrum_vjp_stark(None, [1.0, 2.0]),
], ids=["get_gradients", "compute_loss", "get_jacobian", "get_aki_gradient",
        "get_stark_gradient", "spectrum_vjp_aki", "spectrum_vjp_stark"])
def test_none_is_no_experiment(call):
    with pytest.raises(TypeError, match="incompatible"):
        call()


# --- purity ----------------------------------------------------------------------------

def test_repeated_calls_agree_and_change_nothing(tiny):
    e = experiment("layers", "chemcam", pm.OptimizedScaleNorm, pm.WeightedL2Loss)
    e.scale_factor = 1.25
    e.instrument.scale_vio = 0.9
    e.loss_weights = np.linspace(1.0, 2.0, len(W))

    def state():
        model = e.plasma_model
        return ({n: model.get_parameter(n) for n in model.get_parameter_names()},
                e.scale_factor, e.instrument.scale_vio, e.instrument.scale_visnir,
                e.true_spectrum.wavelengths.tolist(), e.true_spectrum.irradiance.tolist(),
                e.loss_weights.tolist(), pm.get_aki_values(), pm.get_stark_multipliers(),
                pm.get_accuracy(), pm.get_fine_samples_per_fwhm())

    before = state()
    first, second = every_result(e), every_result(e)
    assert first[0] == second[0]
    for a, b in zip(first[1:], second[1:]):
        np.testing.assert_array_equal(a, b)
    assert state() == before


# --- finite differences ---------------------------------------------------------------

@pytest.mark.parametrize(("model", "instrument", "normalization", "loss", "name"), [
    ("lte", "generic", pm.OptimizedScaleNorm, pm.L2Loss, "temperature"),
    ("lte", "generic", pm.OptimizedScaleNorm, pm.L2Loss, "electron_density"),
    ("lte", "generic", pm.OptimizedScaleNorm, pm.L2Loss, "Fe"),
    ("lte", "generic", pm.OptimizedScaleNorm, pm.L2Loss, "length"),
    ("lte", "generic", pm.OptimizedScaleNorm, pm.L2Loss, "scale_factor"),
    ("lte", "chemcam", pm.OptimizedScaleNorm, pm.IntensityWeightedLoss, "scale_vio"),
    ("lte", "chemcam", pm.MaxNorm, pm.IntensityWeightedLoss, "temperature"),
    ("lte", "aryelle", pm.AnalyticNorm, pm.L2Loss, "electron_density"),
    ("lte", "sloping", pm.MaxNorm, pm.LogL2Loss, "temperature"),
    ("layers", "generic", pm.MaxNorm, pm.L2Loss, "layer_1_temperature"),
    ("shared", "generic", pm.MaxNorm, pm.L2Loss, "layer_0_electron_density"),
    ("timeint", "generic", pm.MaxNorm, pm.L2Loss, "end_temperature"),
    ("twotime", "generic", pm.MaxNorm, pm.L2Loss, "weight_early"),
])
def test_gradient_matches_central_differences(tiny, pinned_grid, model, instrument,
                                              normalization, loss, name):
    e = experiment(model, instrument, normalization, loss)
    e.scale_factor = 1.3
    expected = central_difference(lambda: pm.compute_loss(e), *accessors(e, name))
    assert expected != 0.0
    assert pm.get_gradients(e)[name] == pytest.approx(expected, rel=1e-6)


@pytest.mark.parametrize("label", ["ca_low_end", "ca_shifted", "ca_ii_width_of_t",
                                   "fe_width_and_shift", "fe_high_end", "fe_ii_shifted"])
def test_per_line_gradients_match_central_differences(tiny, pinned_grid, label):
    e = experiment()
    ion, position = ion_and_position(label)
    n_lines = len(pm.get_aki_values()[ion])

    def loss_with(setter, factor):
        factors = [1.0] * n_lines
        factors[position] = factor
        setter({ion: factors})
        value = pm.compute_loss(e)
        pm.reset_aki()
        pm.reset_stark()
        return value

    h = 1e-6
    a = pm.get_aki_values()[ion][position]
    by_aki = (loss_with(pm.set_aki_multipliers, 1 + h)
              - loss_with(pm.set_aki_multipliers, 1 - h)) / (2 * h * a)
    by_stark = (loss_with(pm.set_stark_multipliers, 1 + h)
                - loss_with(pm.set_stark_multipliers, 1 - h)) / (2 * h)
    assert pm.get_aki_gradient(e)[INDEX[label]] == pytest.approx(by_aki, rel=1e-6)
    assert pm.get_stark_gradient(e)[INDEX[label]] == pytest.approx(by_stark, rel=1e-6)


@pytest.mark.parametrize("instrument", ["generic", "aryelle"])
def test_jacobian_times_a_direction_matches_the_spectrum(tiny, pinned_grid, instrument):
    e = experiment(instrument=instrument)
    model, spectrometer = e.plasma_model, e.instrument
    names = model.get_parameter_names()
    values = np.array([model.get_parameter(n) for n in names])
    # Relative changes of every parameter at once, with mixed signs.
    direction = values * np.array([0.8, -0.5, 0.3, 1.0, -0.7])

    def spectrum_at(t):
        for n, v in zip(names, values + t * direction):
            model.set_parameter(n, v)
        return spectrometer.calculate_spectrum(W, model)

    h = 1e-6
    expected = (spectrum_at(h) - spectrum_at(-h)) / (2 * h)
    spectrum_at(0.0)
    product = pm.get_jacobian(e) @ direction
    np.testing.assert_allclose(product, expected, rtol=0, atol=1e-6 * np.abs(expected).max())


@pytest.mark.parametrize("model", ["lte", "shared", "timeint", "twotime"])
def test_thin_plasma_jacobian_scales_with_the_lengths(tiny, model):
    # Lengths 1e-16 times the usual give optical depths near 1e-14, where
    # 1 - exp(-τ) from exp keeps two or three digits. The spectrum is then
    # proportional to the lengths: doubling them doubles every column of the
    # Jacobian but those of the lengths themselves (the columns follow the model's
    # parameter names), and leaves the max-normalised loss and its gradient in
    # everything else unchanged.
    e = experiment(model)
    m = e.plasma_model
    names = m.get_parameter_names()
    lengths = {n: m.get_parameter(n) for n in names
               if n == "length" or (n.endswith("_length") and not n.startswith("tau_"))}

    def derivatives_at(scale):
        for name, value in lengths.items():
            m.set_parameter(name, value * scale)
        return pm.get_jacobian(e), pm.get_gradients(e)

    (thin, thin_gradients), (doubled, doubled_gradients) = derivatives_at(1e-16), derivatives_at(2e-16)
    for j, name in enumerate(names):
        expected = thin[:, j] if name in lengths else 2 * thin[:, j]
        np.testing.assert_allclose(doubled[:, j], expected, rtol=0,
                                   atol=1e-12 * np.abs(expected).max(), err_msg=name)
        if name not in lengths:
            assert doubled_gradients[name] == pytest.approx(thin_gradients[name], rel=1e-10)


# --- values that are not finite -------------------------------------------------------

def column_gradients(e, w):
    """J^T·(d loss / d y_sim) per Jacobian column, and the gradient in parameter order.
    Under OptimizedScaleNorm the divisor x·m_t does not move with the spectrum, so the
    loss adjoint is 2(s - t)/(x·m_t); the generic spectrometer's spectrum without
    continuum is the flat road's."""
    y = e.instrument.calculate_spectrum(w, e.plasma_model)
    truth = e.true_spectrum.irradiance
    x, m_t = e.scale_factor, max(truth.max(), 0.0)
    adjoint = 2.0 * (y / (x * m_t) - truth / m_t) / (x * m_t)
    gradients = pm.get_gradients(e)
    names = [*e.plasma_model.get_parameter_names(), "scale_factor"]
    jacobian = pm.get_jacobian(e)
    return names, jacobian, adjoint, np.array([gradients[n] for n in names])


@pytest.mark.parametrize(("model", "not_finite"), [
    (lambda: pm.LTETimeIntegrated(REAL_RATIOS, 12000, 8000, 2e-6, 2e23, 5e22, 1e-6,
                                  1e-3, 1e-3, 1e-6, 2e-6, 5), set()),
    # The temperature relaxes 1e294 times faster than the samples are spaced: its
    # derivative in the time constant underflows to 0·inf, and no other.
    (lambda: pm.LTETimeIntegrated(REAL_RATIOS, 12000, 8000, 1e-300, 2e23, 5e22, 1e-6,
                                  1e-3, 1e-3, 1e-6, 2e-6, 5), {"tau_temperature"}),
    # An infinitely long slab: its transmission is 0 and its partials in the emission
    # and the temperature are 0·inf; the length and the single ratio move nothing.
    (lambda: pm.LTEModel({"Cu": 1.0}, 10000, 1e23, float("inf")),
     {"temperature", "electron_density"}),
], ids=["normal", "underflowing-time-constant", "infinite-length"])
def test_each_jacobian_column_is_the_gradient_of_its_own_parameter(real_db, model, not_finite):
    w = np.linspace(320.0, 330.0, 400)
    spectrometer = make_instrument("generic")
    truth = pm.Spectrum(w, spectrometer.calculate_spectrum(
        w, pm.LTEModel(REAL_RATIOS, 9000.0, 8e22, 1e-3)))
    e = pm.Experiment(pm.L2Loss, model(), spectrometer, truth, pm.OptimizedScaleNorm)
    e.scale_factor = 1.3
    names, jacobian, adjoint, gradient = column_gradients(e, w)
    assert {n for n, g in zip(names, gradient) if not np.isfinite(g)} == not_finite
    for j, name in enumerate(names[:-1]):  # the spectrum does not move with scale_factor
        column = jacobian[:, j]
        if name in not_finite:
            assert not np.all(np.isfinite(column)), name
            continue
        assert np.all(np.isfinite(column)), name
        scale = np.abs(column * adjoint).sum()
        assert column @ adjoint == pytest.approx(gradient[j], rel=0, abs=1e-9 * scale + 1e-300), name


def nan_loss_cases():
    """Experiments whose flat loss is NaN: states no plasma can be in, spectra that
    normalise to 0/0, and simulated values that are NaN themselves."""
    def lte(normalization=pm.AnalyticNorm, ratios=RATIOS, t=1e4, ne=1e23, length=1e-3, w=W,
            truth=None, loss=pm.L2Loss, instrument="generic"):
        irradiance = measured(w).irradiance if truth is None else truth
        return pm.Experiment(loss, pm.LTEModel(ratios, t, ne, length), make_instrument(instrument),
                             pm.Spectrum(w, irradiance), normalization)

    def nan_detector_scale():
        e = lte(pm.MaxNorm, instrument="chemcam")
        e.instrument.scale_vio = float("nan")  # the detector of every output here
        return e

    beyond = np.linspace(500.0, 510.0, 401)  # no line of the tiny database reaches it
    return {
        "negative-temperature": lambda: lte(t=-1000.0),
        "no-electrons": lambda: lte(ne=0.0),
        "negative-length": lambda: lte(length=-1e-3),
        "empty-composition": lambda: lte(ratios={}),
        "no-line-in-range": lambda: lte(w=beyond, truth=np.linspace(1.0, 2.0, len(beyond))),
        "all-zero-measured-l1": lambda: lte(pm.MaxNorm, truth=np.zeros(len(W)), loss=pm.L1Loss),
        # The Aryelle clamps nothing: a NaN irradiance reaches every output but its
        # last, which is 0 by construction.
        "nan-length-aryelle": lambda: lte(pm.MaxNorm, length=float("nan"), instrument="aryelle"),
        "nan-detector-scale": nan_detector_scale,
    }


NAN_LOSS_CASES = nan_loss_cases()


@pytest.mark.parametrize("make", NAN_LOSS_CASES.values(), ids=NAN_LOSS_CASES.keys())
def test_no_derivative_of_a_nan_loss_is_a_number(tiny, make):
    e = make()
    assert np.isnan(pm.compute_loss(e))
    assert all(np.isnan(g) for g in pm.get_gradients(e).values())
    for per_line in (pm.get_aki_gradient(e), pm.get_stark_gradient(e)):
        assert np.all(np.isnan(per_line))
    # The spectrum's derivatives are not finite exactly where the spectrum is not
    # (the model's own road agrees with the flat one on these).
    w = e.true_spectrum.wavelengths
    nan_outputs = ~np.isfinite(e.instrument.calculate_spectrum(w, e.plasma_model))
    jacobian = pm.get_jacobian(e)
    assert np.array_equal(~np.all(np.isfinite(jacobian), axis=1), nan_outputs)
    assert np.all(np.isnan(jacobian[nan_outputs]))
    for vjp in (pm.spectrum_vjp_aki, pm.spectrum_vjp_stark):
        product = vjp(e, np.ones(len(w)))
        assert np.all(np.isnan(product) if nan_outputs.any() else np.isfinite(product))


# --- the real database ---------------------------------------------------------------

@pytest.mark.parametrize("instrument", ["generic", "sloping", "chemcam", "aryelle"])
@pytest.mark.parametrize("model", ["lte", "layers", "shared", "timeint", "twotime"])
def test_every_pair_on_the_real_database(real_db, model, instrument):
    ratios = REAL_RATIOS
    # The Aryelle needs a fine output grid; the others span two ChemCam detectors.
    if instrument == "aryelle":
        w = np.linspace(320.0, 330.0, 1000)
    else:
        w = np.linspace(320.0, 400.0, 1500)
    spectrometer = make_instrument(instrument)
    truth = pm.Spectrum(w, spectrometer.calculate_spectrum(w, make_model(model, 9500.0, ratios)))
    e = pm.Experiment(pm.L2Loss, make_model(model, 10000.0, ratios), spectrometer, truth,
                      pm.OptimizedScaleNorm)
    gradients, jacobian, *per_line = every_result(e)
    n_aki = sum(len(v) for ion, v in pm.get_aki_values().items() if ion.split()[0] in ratios)
    assert list(gradients) == sorted(gradients)
    assert jacobian.shape == (len(w), len(gradients))
    assert all(r.shape == (n_aki,) for r in per_line)
    for result in (list(gradients.values()), jacobian, *per_line):
        assert np.all(np.isfinite(result))
    assert gradients["scale_factor"] != 0.0 and np.any(jacobian != 0.0)
