# Fails unless every figure of README.md and docs/*.md under ROOT that
# follows from the local step is the one the setting STEP gives: the step
# itself, as the unit's messages print it (%g), its twentieth (the time
# rule's cap), its tenth (the drift that ends a run), two steps (when an
# input first shows) and BOUND, the accuracy of the step response the page
# computes. Each figure is checked in the sentence that carries it, all
# white space as one blank (and a semicolon, which would split the list,
# as <semicolon>), so that an edit of either shows here.
cmake_minimum_required(VERSION 3.25)

# Splits a decimal number into integer digits and a power of ten.
function(ostrel_decimal text digits_out exponent_out)
  if(NOT text MATCHES "^([0-9]*)\\.?([0-9]*)[eE]?([-+]?[0-9]*)$")
    message(FATAL_ERROR "the local step is no decimal number: ${text}")
  endif()
  set(digits "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  string(LENGTH "${CMAKE_MATCH_2}" fraction)
  set(exponent "${CMAKE_MATCH_3}")
  if(exponent STREQUAL "")
    set(exponent 0)
  endif()
  string(REGEX REPLACE "^0+(.)" "\\1" digits "${digits}")
  math(EXPR exponent "${exponent} - ${fraction}")
  set(${digits_out} "${digits}" PARENT_SCOPE)
  set(${exponent_out} "${exponent}" PARENT_SCOPE)
endfunction()

# STEP * numerator / denominator as the docs write it (5e-7, 2.5e-5), and
# as %g prints it (5e-07) into printed_out.
function(ostrel_scaled_step out printed_out numerator denominator)
  ostrel_decimal("${STEP}" digits exponent)
  math(EXPR digits "${digits} * ${numerator}")
  foreach(round RANGE 18)
    math(EXPR rest "${digits} % ${denominator}")
    if(rest EQUAL 0)
      break()
    endif()
    math(EXPR digits "${digits} * 10")
    math(EXPR exponent "${exponent} - 1")
  endforeach()
  math(EXPR digits "${digits} / ${denominator}")
  foreach(round RANGE 18)
    math(EXPR last "${digits} % 10")
    if(NOT last EQUAL 0 OR digits EQUAL 0)
      break()
    endif()
    math(EXPR digits "${digits} / 10")
    math(EXPR exponent "${exponent} + 1")
  endforeach()
  string(LENGTH "${digits}" length)
  math(EXPR exponent "${exponent} + ${length} - 1")
  string(SUBSTRING "${digits}" 0 1 mantissa)
  string(SUBSTRING "${digits}" 1 -1 fraction)
  if(NOT fraction STREQUAL "")
    string(APPEND mantissa ".${fraction}")
  endif()
  set(${out} "${mantissa}e${exponent}" PARENT_SCOPE)
  if(exponent LESS -4)
    math(EXPR magnitude "0 - ${exponent}")
    if(magnitude LESS 10)
      set(magnitude "0${magnitude}")
    endif()
    set(printed "${mantissa}e-${magnitude}")
  else()
    # %g writes these in fixed notation.
    set(printed "${digits}")
    if(exponent LESS 0)
      math(EXPR zeros "-1 - ${exponent}")
      string(REPEAT "0" ${zeros} leading)
      set(printed "0.${leading}${digits}")
    endif()
  endif()
  set(${printed_out} "${printed}" PARENT_SCOPE)
endfunction()

ostrel_scaled_step(step printed 1 1)
ostrel_scaled_step(twentieth unused 1 20)
ostrel_scaled_step(tenth unused 1 10)
ostrel_scaled_step(two_steps unused 2 1)

set(figures
  "README.md|by explicit Euler with a local step of ${step}, and"
  "README.md|y beside the exact response 1 - e^(-t), within ${BOUND} (about a minute)"
  "docs/stepping.md|with a fixed local step of ${step}<semicolon> for Model Exchange"
  "docs/stepping.md|the co-simulation stays within ${BOUND} of the exact continuous response"
  "docs/stepping.md|must be a whole number of local steps of ${step} and non-negative"
  "docs/stepping.md|never more than a twentieth of a local step (${twentieth})."
  "docs/stepping.md|before its time is ${tenth} away."
  "docs/stepping.md|state has already been advanced to t + ${step} with the input"
  "docs/stepping.md|first affects `y` at t + ${two_steps}."
  "docs/stepping.md|`--interface-type me --solver euler --step-size ${step}` writes"
  "docs/stepping.md|with the same `--step-size ${step}` and"
  "docs/host.md|Stepsize must be non-negative and divisible by ${printed}"
  "docs/state.md|a step size other than ${step}, an uninitialized record")
set(wrong "")
foreach(figure IN LISTS figures)
  string(FIND "${figure}" "|" bar)
  string(SUBSTRING "${figure}" 0 ${bar} page)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${figure}" ${bar} -1 sentence)
  file(READ "${ROOT}/${page}" text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(FIND "${text}" "${sentence}" at)
  if(at EQUAL -1)
    string(APPEND wrong "\n  ${page}: ${sentence}")
  endif()
endforeach()
if(NOT wrong STREQUAL "")
  message(FATAL_ERROR "the docs do not give the figures of the local step ${STEP}, "
    "which would read:${wrong}")
endif()
