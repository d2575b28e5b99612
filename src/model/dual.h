// A dual number: a value and its tangent, the derivative along one
// direction. The equations evaluated over it give, beside each value,
// its exact directional derivative (forward mode). The value part takes
// the same operations, in the same order, as the equations over doubles.
#ifndef OSTREL_DUAL_H
#define OSTREL_DUAL_H

struct Dual {
  double value;
  double tangent;
};

inline Dual operator-(Dual a) { return {-a.value, -a.tangent}; }

inline Dual operator+(Dual a, Dual b) { return {a.value + b.value, a.tangent + b.tangent}; }
inline Dual operator+(Dual a, double b) { return {a.value + b, a.tangent}; }
inline Dual operator+(double a, Dual b) { return {a + b.value, b.tangent}; }

inline Dual operator-(Dual a, Dual b) { return {a.value - b.value, a.tangent - b.tangent}; }
inline Dual operator-(Dual a, double b) { return {a.value - b, a.tangent}; }
inline Dual operator-(double a, Dual b) { return {a - b.value, -b.tangent}; }

inline Dual operator*(Dual a, Dual b) {
  return {a.value * b.value, a.tangent * b.value + a.value * b.tangent};
}
inline Dual operator*(Dual a, double b) { return {a.value * b, a.tangent * b}; }
inline Dual operator*(double a, Dual b) { return {a * b.value, a * b.tangent}; }

inline Dual operator/(Dual a, Dual b) {
  return {a.value / b.value, (a.tangent * b.value - a.value * b.tangent) / (b.value * b.value)};
}
inline Dual operator/(Dual a, double b) { return {a.value / b, a.tangent / b}; }
inline Dual operator/(double a, Dual b) {
  return {a / b.value, -(a * b.tangent) / (b.value * b.value)};
}

// A comparison, as the discrete outputs and events need it, is of values.
inline bool operator<(Dual a, double b) { return a.value < b; }
inline bool operator>(Dual a, double b) { return a.value > b; }
inline bool operator<=(Dual a, double b) { return a.value <= b; }
inline bool operator>=(Dual a, double b) { return a.value >= b; }
inline bool operator<(Dual a, Dual b) { return a.value < b.value; }
inline bool operator>(Dual a, Dual b) { return a.value > b.value; }

#endif
