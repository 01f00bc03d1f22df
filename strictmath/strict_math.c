// Java's strict elementary functions, written from the published algorithms of the freely
// distributable IEEE-754 math library (fdlibm). StrictMath is defined as exactly these results, so
// every operation below happens in the order the algorithms give, in double precision, with no
// fused multiply-add (this file is built with -ffp-contract=off). The constants and polynomial
// coefficients are the algorithms' own; each decimal value is followed by its IEEE-754 words.
//
// Words of a double: "high" is the sign, exponent and top 20 fraction bits, "low" the other 32.
#include "strictmath/strict_math.h"

#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------------------------
// Word access and the small exact routines the algorithms use.

static inline int32_t hi_word(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return (int32_t)(uint32_t)(b >> 32);
}
static inline uint32_t lo_word(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return (uint32_t)b;
}
static inline double from_words(uint32_t hi, uint32_t lo) {
  uint64_t b = ((uint64_t)hi << 32) | lo;
  double x;
  memcpy(&x, &b, sizeof x);
  return x;
}
static inline double with_hi(double x, uint32_t hi) { return from_words(hi, lo_word(x)); }
static inline double with_lo(double x, uint32_t lo) { return from_words((uint32_t)hi_word(x), lo); }
// x with its high word raised by n in the exponent field (n may be negative).
static inline double add_exponent(double x, int n) {
  return with_hi(x, (uint32_t)hi_word(x) + ((uint32_t)n << 20));
}

static inline double ieee_fabs(double x) { return with_hi(x, (uint32_t)hi_word(x) & 0x7fffffffu); }
static inline double ieee_copysign(double x, double y) {
  return with_hi(x, ((uint32_t)hi_word(x) & 0x7fffffffu) | ((uint32_t)hi_word(y) & 0x80000000u));
}
// Correctly rounded, as IEEE 754 requires: the processor's square root instruction.
static inline double ieee_sqrt(double x) { return __builtin_sqrt(x); }
// Exact for the arguments the algorithms pass (the library's floor is exact).
static inline double ieee_floor(double x) { return __builtin_floor(x); }

static const double two54 = 1.80143985094819840000e+16;   // 0x43500000 0x00000000
static const double twom54 = 5.55111512312578270212e-17;  // 0x3C900000 0x00000000
static const double huge = 1.0e300;
static const double tiny = 1.0e-300;
static const double zero = 0.0;
static const double one = 1.0;

// x * 2^n, rounded once.
static double ieee_scalbn(double x, int n) {
  int32_t hx = hi_word(x);
  uint32_t lx = lo_word(x);
  int k = (hx & 0x7ff00000) >> 20;
  if (k == 0) {  // zero or subnormal
    if ((lx | ((uint32_t)hx & 0x7fffffffu)) == 0) return x;
    x *= two54;
    hx = hi_word(x);
    k = ((hx & 0x7ff00000) >> 20) - 54;
    if (n < -50000) return tiny * x;
  }
  if (k == 0x7ff) return x + x;  // NaN or infinity
  if (n > 50000) return huge * ieee_copysign(huge, x);
  k = k + n;
  if (k > 0x7fe) return huge * ieee_copysign(huge, x);
  if (k > 0) return with_hi(x, ((uint32_t)hx & 0x800fffffu) | ((uint32_t)k << 20));
  if (k <= -54) return tiny * ieee_copysign(tiny, x);
  k += 54;  // subnormal result
  x = with_hi(x, ((uint32_t)hx & 0x800fffffu) | ((uint32_t)k << 20));
  return x * twom54;
}

// x - n*p exactly for n the integer toward zero of x/p (finite x, nonzero finite p), by the
// shift-and-subtract of the significands.
static double ieee_fmod(double x, double p) {
  uint64_t bx, bp;
  memcpy(&bx, &x, sizeof bx);
  memcpy(&bp, &p, sizeof bp);
  uint64_t sign = bx & 0x8000000000000000ull;
  bx &= 0x7fffffffffffffffull;
  bp &= 0x7fffffffffffffffull;
  if (bx < bp) return x;
  if (bx == bp) return sign ? -0.0 : 0.0;
  int ex = (int)(bx >> 52), ep = (int)(bp >> 52);
  uint64_t mx = bx & 0x000fffffffffffffull, mp = bp & 0x000fffffffffffffull;
  // Normalise both significands to have bit 52 set, with exponents below 1 for subnormals.
  if (ex == 0) {
    ex = 1;
    while (!(mx & 0x0010000000000000ull)) { mx <<= 1; ex--; }
  } else {
    mx |= 0x0010000000000000ull;
  }
  if (ep == 0) {
    ep = 1;
    while (!(mp & 0x0010000000000000ull)) { mp <<= 1; ep--; }
  } else {
    mp |= 0x0010000000000000ull;
  }
  for (; ex > ep; ex--) {
    if (mx >= mp) mx -= mp;
    mx <<= 1;
  }
  if (mx >= mp) mx -= mp;
  if (mx == 0) return sign ? -0.0 : 0.0;
  while (!(mx & 0x0010000000000000ull)) { mx <<= 1; ex--; }
  uint64_t r;
  if (ex >= 1) {
    r = ((uint64_t)ex << 52) | (mx & 0x000fffffffffffffull);
  } else {
    r = mx >> (1 - ex);  // subnormal: exact, the remainder is below p
  }
  r |= sign;
  double z;
  memcpy(&z, &r, sizeof z);
  return z;
}


// ---------------------------------------------------------------------------------------------
// exp and expm1. Both reduce x to r = x - k*ln2 with |r| <= ln2/2 and evaluate a rational
// approximation of exp(r); the coefficients of exp's are shared with pow.

static const double P1 = 1.66666666666666019037e-01;   // 0x3FC55555 0x5555553E
static const double P2 = -2.77777777770155933842e-03;  // 0xBF66C16C 0x16BEBD93
static const double P3 = 6.61375632143793436117e-05;   // 0x3F11566A 0xAF25DE2C
static const double P4 = -1.65339022054652515390e-06;  // 0xBEBBBD41 0xC5D26BF1
static const double P5 = 4.13813679705723846039e-08;   // 0x3E663769 0x72BEA4D0

static const double ln2_hi = 6.93147180369123816490e-01;  // 0x3FE62E42 0xFEE00000
static const double ln2_lo = 1.90821492927058770002e-10;  // 0x3DEA39EF 0x35793C76
static const double invln2 = 1.44269504088896338700e+00;  // 0x3FF71547 0x652B82FE
static const double o_threshold = 7.09782712893383973096e+02;  // 0x40862E42 0xFEFA39EF

double strict_exp(double x) {
  static const double twom1000 = 9.33263618503218878990e-302;     // 0x01700000 0x00000000
  static const double u_threshold = -7.45133219101941108420e+02;  // 0xC0874910 0xD52D3051
  double y, hi = 0, lo = 0, c, t;
  int k = 0;
  uint32_t hx = (uint32_t)hi_word(x);
  int xsb = (int)(hx >> 31);
  hx &= 0x7fffffffu;

  if (hx >= 0x40862E42u) {  // |x| >= 709.78...
    if (hx >= 0x7ff00000u) {
      if (((hx & 0xfffffu) | lo_word(x)) != 0) return x + x;  // NaN
      return xsb == 0 ? x : 0.0;                             // exp(+-inf) = inf, 0
    }
    if (x > o_threshold) return huge * huge;
    if (x < u_threshold) return twom1000 * twom1000;
  }

  if (hx > 0x3fd62e42u) {    // |x| > ln2/2
    if (hx < 0x3FF0A2B2u) {  // and |x| < 1.5 ln2
      hi = xsb ? x + ln2_hi : x - ln2_hi;
      lo = xsb ? -ln2_lo : ln2_lo;
      k = 1 - xsb - xsb;
    } else {
      k = (int)(invln2 * x + (xsb ? -0.5 : 0.5));
      t = k;
      hi = x - t * ln2_hi;  // exact
      lo = t * ln2_lo;
    }
    x = hi - lo;
  } else if (hx < 0x3e300000u) {  // |x| < 2^-28
    if (huge + x > one) return one + x;
  }

  t = x * x;
  c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  if (k == 0) return one - ((x * c) / (c - 2.0) - x);
  y = one - ((lo - (x * c) / (2.0 - c)) - hi);
  if (k >= -1021) return add_exponent(y, k);
  return add_exponent(y, k + 1000) * twom1000;
}

double strict_expm1(double x) {
  static const double Q1 = -3.33333333333331316428e-02;  // 0xBFA11111 0x111110F4
  static const double Q2 = 1.58730158725481460165e-03;   // 0x3F5A01A0 0x19FE5585
  static const double Q3 = -7.93650757867487942473e-05;  // 0xBF14CE19 0x9EAADBB7
  static const double Q4 = 4.00821782732936239552e-06;   // 0x3ED0CFCA 0x86E65239
  static const double Q5 = -2.01099218183624371326e-07;  // 0xBE8AFDB7 0x6E09C32D
  double y, hi, lo, c = 0, t, e, hxs, hfx, r1;
  int k;
  uint32_t hx = (uint32_t)hi_word(x);
  uint32_t xsb = hx & 0x80000000u;
  hx &= 0x7fffffffu;

  if (hx >= 0x4043687Au) {    // |x| >= 56 ln2
    if (hx >= 0x40862E42u) {  // |x| >= 709.78...
      if (hx >= 0x7ff00000u) {
        if (((hx & 0xfffffu) | lo_word(x)) != 0) return x + x;  // NaN
        return xsb == 0 ? x : -1.0;
      }
      if (x > o_threshold) return huge * huge;
    }
    if (xsb != 0) {  // x < -56 ln2: -1 with inexact
      if (x + tiny < 0.0) return tiny - one;
    }
  }

  if (hx > 0x3fd62e42u) {    // |x| > ln2/2
    if (hx < 0x3FF0A2B2u) {  // and |x| < 1.5 ln2
      if (xsb == 0) {
        hi = x - ln2_hi;
        lo = ln2_lo;
        k = 1;
      } else {
        hi = x + ln2_hi;
        lo = -ln2_lo;
        k = -1;
      }
    } else {
      k = (int)(invln2 * x + (xsb == 0 ? 0.5 : -0.5));
      t = k;
      hi = x - t * ln2_hi;  // exact
      lo = t * ln2_lo;
    }
    x = hi - lo;
    c = (hi - x) - lo;
  } else if (hx < 0x3c900000u) {  // |x| < 2^-54: x itself
    t = huge + x;
    return x - (t - (huge + x));
  } else {
    k = 0;
  }

  hfx = 0.5 * x;
  hxs = x * hfx;
  r1 = one + hxs * (Q1 + hxs * (Q2 + hxs * (Q3 + hxs * (Q4 + hxs * Q5))));
  t = 3.0 - r1 * hfx;
  e = hxs * ((r1 - t) / (6.0 - x * t));
  if (k == 0) return x - (x * e - hxs);
  e = (x * (e - c) - c);
  e -= hxs;
  if (k == -1) return 0.5 * (x - e) - 0.5;
  if (k == 1) {
    if (x < -0.25) return -2.0 * (e - (x + 0.5));
    return one + 2.0 * (x - e);
  }
  if (k <= -2 || k > 56) {  // exp(x) - 1 suffices
    y = one - (e - x);
    y = add_exponent(y, k);
    return y - one;
  }
  if (k < 20) {
    t = from_words(0x3ff00000u - (0x200000u >> k), 0);  // 1 - 2^-k
    y = t - (e - x);
    y = add_exponent(y, k);
  } else {
    t = from_words((uint32_t)(0x3ff - k) << 20, 0);  // 2^-k
    y = x - (e + t);
    y += one;
    y = add_exponent(y, k);
  }
  return y;
}

// ---------------------------------------------------------------------------------------------
// log, log10 and log1p: x = 2^k (1+f) with sqrt(2)/2 < 1+f < sqrt(2), and log(1+f) from
// s = f/(2+f) by a polynomial in s^2.

static const double Lg1 = 6.666666666666735130e-01;  // 0x3FE55555 0x55555593
static const double Lg2 = 3.999999999940941908e-01;  // 0x3FD99999 0x9997FA04
static const double Lg3 = 2.857142874366239149e-01;  // 0x3FD24924 0x94229359
static const double Lg4 = 2.222219843214978396e-01;  // 0x3FCC71C5 0x1D8E78AF
static const double Lg5 = 1.818357216161805012e-01;  // 0x3FC74664 0x96CB03DE
static const double Lg6 = 1.531383769920937332e-01;  // 0x3FC39A09 0xD078C69F
static const double Lg7 = 1.479819860511658591e-01;  // 0x3FC2F112 0xDF3E5244

// What log and log10 share: for x = +-0, x < 0, inf and NaN, returns 1 with the result in *r;
// otherwise returns 0 with a subnormal x scaled up to a normal number and *k the binary exponent
// of the original x.
static int log_special(double *x, int *k, double *r) {
  int32_t hx = hi_word(*x);
  *k = 0;
  if (hx < 0x00100000) {  // x < 2^-1022
    if ((((uint32_t)hx & 0x7fffffffu) | lo_word(*x)) == 0) {
      *r = -two54 / zero;  // log(+-0) = -inf
      return 1;
    }
    if (hx < 0) {
      *r = (*x - *x) / zero;  // log(-#) = NaN
      return 1;
    }
    *k = -54;
    *x *= two54;  // subnormal: scale up
    hx = hi_word(*x);
  }
  if (hx >= 0x7ff00000) {
    *r = *x + *x;
    return 1;
  }
  *k += (hx >> 20) - 1023;
  return 0;
}

double strict_log(double x) {
  double hfsq, f, s, z, R, w, t1, t2, dk;
  int k, i, j;
  if (log_special(&x, &k, &R)) return R;
  int32_t hx = hi_word(x) & 0x000fffff;
  i = (hx + 0x95f64) & 0x100000;
  x = with_hi(x, (uint32_t)(hx | (i ^ 0x3ff00000)));  // normalise x or x/2
  k += (i >> 20);
  f = x - 1.0;
  if ((0x000fffff & (2 + hx)) < 3) {  // |f| < 2^-20
    if (f == zero) {
      if (k == 0) return zero;
      dk = (double)k;
      return dk * ln2_hi + dk * ln2_lo;
    }
    R = f * f * (0.5 - 0.33333333333333333 * f);
    if (k == 0) return f - R;
    dk = (double)k;
    return dk * ln2_hi - ((R - dk * ln2_lo) - f);
  }
  s = f / (2.0 + f);
  dk = (double)k;
  z = s * s;
  i = hx - 0x6147a;
  w = z * z;
  j = 0x6b851 - hx;
  t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
  t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
  i |= j;
  R = t2 + t1;
  if (i > 0) {
    hfsq = 0.5 * f * f;
    if (k == 0) return f - (hfsq - s * (hfsq + R));
    return dk * ln2_hi - ((hfsq - (s * (hfsq + R) + dk * ln2_lo)) - f);
  }
  if (k == 0) return f - s * (f - R);
  return dk * ln2_hi - ((s * (f - R) - dk * ln2_lo) - f);
}

double strict_log10(double x) {
  static const double ivln10 = 4.34294481903251816668e-01;     // 0x3FDBCB7B 0x1526E50E
  static const double log10_2hi = 3.01029995663611771306e-01;  // 0x3FD34413 0x509F6000
  static const double log10_2lo = 3.69423907715893078616e-13;  // 0x3D59FEF3 0x11F12B36
  double y, z;
  int k, i;
  if (log_special(&x, &k, &z)) return z;
  int32_t hx = hi_word(x);
  i = (int)(((uint32_t)k & 0x80000000u) >> 31);
  hx = (hx & 0x000fffff) | ((0x3ff - i) << 20);
  y = (double)(k + i);
  x = with_hi(x, (uint32_t)hx);
  z = y * log10_2lo + ivln10 * strict_log(x);
  return z + y * log10_2hi;
}

double strict_log1p(double x) {
  double hfsq, f = 0, c = 0, s, z, R, u;
  int32_t hx = hi_word(x);
  int32_t ax = hx & 0x7fffffff;
  int k = 1, hu = 0;

  if (hx < 0x3FDA827A) {       // x < 0.41422
    if (ax >= 0x3ff00000) {    // x <= -1.0
      if (x == -1.0) return -two54 / zero;  // log1p(-1) = -inf
      return (x - x) / (x - x);             // log1p(x < -1) = NaN
    }
    if (ax < 0x3e200000) {  // |x| < 2^-29
      if (two54 + x > zero && ax < 0x3c900000) return x;  // |x| < 2^-54
      return x - x * x * 0.5;
    }
    if (hx > 0 || hx <= (int32_t)0xbfd2bec3u) {  // -0.2929 < x < 0.41422
      k = 0;
      f = x;
      hu = 1;
    }
  }
  if (hx >= 0x7ff00000) return x + x;
  if (k != 0) {
    if (hx < 0x43400000) {
      u = 1.0 + x;
      hu = hi_word(u);
      k = (hu >> 20) - 1023;
      c = (k > 0) ? 1.0 - (u - x) : x - (u - 1.0);  // correction term
      c /= u;
    } else {
      u = x;
      hu = hi_word(u);
      k = (hu >> 20) - 1023;
      c = 0;
    }
    hu &= 0x000fffff;
    if (hu < 0x6a09e) {
      u = with_hi(u, (uint32_t)(hu | 0x3ff00000));  // normalise u
    } else {
      k += 1;
      u = with_hi(u, (uint32_t)(hu | 0x3fe00000));  // normalise u/2
      hu = (0x00100000 - hu) >> 2;
    }
    f = u - 1.0;
  }
  hfsq = 0.5 * f * f;
  if (hu == 0) {  // |f| < 2^-20
    if (f == zero) {
      if (k == 0) return zero;
      c += k * ln2_lo;
      return k * ln2_hi + c;
    }
    R = hfsq * (1.0 - 0.66666666666666666 * f);
    if (k == 0) return f - R;
    return k * ln2_hi - ((R - (k * ln2_lo + c)) - f);
  }
  s = f / (2.0 + f);
  z = s * s;
  R = z * (Lg1 + z * (Lg2 + z * (Lg3 + z * (Lg4 + z * (Lg5 + z * (Lg6 + z * Lg7))))));
  if (k == 0) return f - (hfsq - s * (hfsq + R));
  return k * ln2_hi - ((hfsq - (s * (hfsq + R) + (k * ln2_lo + c))) - f);
}

// ---------------------------------------------------------------------------------------------
// pow: log2(|x|) to extra precision as t1 + t2, times y split the same way, and 2 raised to the
// product through exp's polynomial.

double __ieee754_pow(double x, double y) {
  static const double bp[] = {1.0, 1.5};
  static const double dp_h[] = {0.0, 5.84962487220764160156e-01};  // 0x3FE2B803 0x40000000
  static const double dp_l[] = {0.0, 1.35003920212974897128e-08};  // 0x3E4CFDEB 0x43CFD006
  static const double two53 = 9007199254740992.0;                  // 0x43400000 0x00000000
  // Coefficients of (3/2)(log(x) - 2s - 2/3 s^3).
  static const double L1 = 5.99999999999994648725e-01;  // 0x3FE33333 0x33333303
  static const double L2 = 4.28571428578550184252e-01;  // 0x3FDB6DB6 0xDB6FABFF
  static const double L3 = 3.33333329818377432918e-01;  // 0x3FD55555 0x518F264D
  static const double L4 = 2.72728123808534006489e-01;  // 0x3FD17460 0xA91D4101
  static const double L5 = 2.30660745775561754067e-01;  // 0x3FCD864A 0x93C9DB65
  static const double L6 = 2.06975017800338417784e-01;  // 0x3FCA7E28 0x4A454EEF
  static const double lg2 = 6.93147180559945286227e-01;     // 0x3FE62E42 0xFEFA39EF
  static const double lg2_h = 6.93147182464599609375e-01;   // 0x3FE62E43 0x00000000
  static const double lg2_l = -1.90465429995776804525e-09;  // 0xBE205C61 0x0CA86C39
  static const double ovt = 8.0085662595372944372e-17;      // -(1024 - log2(overflow + 0.5 ulp))
  static const double cp = 9.61796693925975554329e-01;      // 0x3FEEC709 0xDC3A03FD = 2/(3 ln2)
  static const double cp_h = 9.61796700954437255859e-01;    // 0x3FEEC709 0xE0000000
  static const double cp_l = -7.02846165095275826516e-09;   // 0xBE3E2FE0 0x145B01F5
  static const double ivln2 = 1.44269504088896338700e+00;   // 0x3FF71547 0x652B82FE = 1/ln2
  static const double ivln2_h = 1.44269502162933349609e+00; // 0x3FF71547 0x60000000
  static const double ivln2_l = 1.92596299112661746887e-08; // 0x3E54AE0B 0xF85DDF44

  double z, ax, z_h, z_l, p_h, p_l;
  double y1, t1, t2, r, s, t, u, v, w;
  int i, j, k, yisint, n;
  int32_t hx = hi_word(x), hy = hi_word(y);
  uint32_t lx = lo_word(x), ly = lo_word(y);
  int32_t ix = hx & 0x7fffffff, iy = hy & 0x7fffffff;

  if ((iy | (int32_t)ly) == 0) return one;  // x^0 = 1

  // NaN arguments: x + y (so 1^NaN is NaN, as Java requires).
  if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lx != 0) || iy > 0x7ff00000 ||
      (iy == 0x7ff00000 && ly != 0))
    return x + y;

  // For x < 0: yisint is 0 when y is not an integer, 1 for an odd and 2 for an even integer.
  yisint = 0;
  if (hx < 0) {
    if (iy >= 0x43400000) {
      yisint = 2;  // |y| >= 2^53: even
    } else if (iy >= 0x3ff00000) {
      k = (iy >> 20) - 0x3ff;  // exponent
      if (k > 20) {
        uint32_t jj = ly >> (52 - k);
        if ((jj << (52 - k)) == ly) yisint = 2 - (int)(jj & 1);
      } else if (ly == 0) {
        j = iy >> (20 - k);
        if ((j << (20 - k)) == iy) yisint = 2 - (j & 1);
      }
    }
  }

  // Special values of y.
  if (ly == 0) {
    if (iy == 0x7ff00000) {  // y is +-inf
      if (((uint32_t)(ix - 0x3ff00000) | lx) == 0) return y - y;  // (+-1)^+-inf is NaN
      if (ix >= 0x3ff00000) return hy >= 0 ? y : zero;          // (|x| > 1)^+-inf = inf, 0
      return hy < 0 ? -y : zero;                                // (|x| < 1)^-+inf = inf, 0
    }
    if (iy == 0x3ff00000) return hy < 0 ? one / x : x;  // y is +-1
    if (hy == 0x40000000) return x * x;                 // y is 2
    if (hy == 0x3fe00000) {                             // y is 0.5
      if (hx >= 0) return ieee_sqrt(x);                 // x >= +0
    }
  }

  ax = ieee_fabs(x);
  // Special values of x: +-0, +-inf, +-1.
  if (lx == 0) {
    if (ix == 0x7ff00000 || ix == 0 || ix == 0x3ff00000) {
      z = ax;
      if (hy < 0) z = one / z;  // 1/|x|
      if (hx < 0) {
        if (((ix - 0x3ff00000) | yisint) == 0) {
          z = (z - z) / (z - z);  // (-1)^non-integer is NaN
        } else if (yisint == 1) {
          z = -z;  // (x < 0)^odd = -(|x|^odd)
        }
      }
      return z;
    }
  }

  n = (int)((uint32_t)hx >> 31) ^ 1;  // 1 for x >= 0, 0 for x < 0

  if ((n | yisint) == 0) return (x - x) / (x - x);  // (x < 0)^non-integer is NaN

  s = one;  // sign of the result
  if ((n | (yisint - 1)) == 0) s = -one;  // (x < 0)^odd

  if (iy > 0x41e00000) {    // |y| > 2^31
    if (iy > 0x43f00000) {  // |y| > 2^64: must overflow or underflow
      if (ix <= 0x3fefffff) return hy < 0 ? huge * huge : tiny * tiny;
      if (ix >= 0x3ff00000) return hy > 0 ? huge * huge : tiny * tiny;
    }
    // Overflow or underflow when x is not close to one.
    if (ix < 0x3fefffff) return hy < 0 ? s * huge * huge : s * tiny * tiny;
    if (ix > 0x3ff00000) return hy > 0 ? s * huge * huge : s * tiny * tiny;
    // |1 - x| <= 2^-20: log(x) by x - x^2/2 + x^3/3 - x^4/4.
    t = ax - one;  // t has 20 trailing zeros
    w = (t * t) * (0.5 - t * (0.3333333333333333333333 - t * 0.25));
    u = ivln2_h * t;  // ivln2_h has 21 significant bits
    v = t * ivln2_l - w * ivln2;
    t1 = with_lo(u + v, 0);
    t2 = v - (t1 - u);
  } else {
    double ss, s2, s_h, s_l, t_h, t_l;
    n = 0;
    if (ix < 0x00100000) {  // subnormal x
      ax *= two53;
      n -= 53;
      ix = hi_word(ax);
    }
    n += (ix >> 20) - 0x3ff;
    j = ix & 0x000fffff;
    // The interval of x.
    ix = j | 0x3ff00000;
    if (j <= 0x3988E) {
      k = 0;  // |x| < sqrt(3/2)
    } else if (j < 0xBB67A) {
      k = 1;  // |x| < sqrt(3)
    } else {
      k = 0;
      n += 1;
      ix -= 0x00100000;
    }
    ax = with_hi(ax, (uint32_t)ix);

    // ss = s_h + s_l = (x - 1)/(x + 1) or (x - 1.5)/(x + 1.5)
    u = ax - bp[k];
    v = one / (ax + bp[k]);
    ss = u * v;
    s_h = with_lo(ss, 0);
    // t_h = ax + bp[k], high part
    t_h = from_words((uint32_t)(((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18)), 0);
    t_l = ax - (t_h - bp[k]);
    s_l = v * ((u - s_h * t_h) - s_h * t_l);
    // log(ax)
    s2 = ss * ss;
    r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
    r += s_l * (s_h + ss);
    s2 = s_h * s_h;
    t_h = with_lo(3.0 + s2 + r, 0);
    t_l = r - ((t_h - 3.0) - s2);
    // u + v = ss (1 + ...)
    u = s_h * t_h;
    v = s_l * t_h + t_l * ss;
    // 2/(3 log2) (ss + ...)
    p_h = with_lo(u + v, 0);
    p_l = v - (p_h - u);
    z_h = cp_h * p_h;  // cp_h + cp_l = 2/(3 log2)
    z_l = cp_l * p_h + p_l * cp + dp_l[k];
    // log2(ax) = (ss + ...) 2/(3 log2) = n + dp_h + z_h + z_l
    t = (double)n;
    t1 = with_lo(((z_h + z_l) + dp_h[k]) + t, 0);
    t2 = z_l - (((t1 - t) - dp_h[k]) - z_h);
  }

  // y = y1 + y2; (y1 + y2)(t1 + t2)
  y1 = with_lo(y, 0);
  p_l = (y - y1) * t1 + y * t2;
  p_h = y1 * t1;
  z = p_l + p_h;
  j = hi_word(z);
  i = (int)lo_word(z);
  if (j >= 0x40900000) {  // z >= 1024
    if (((j - 0x40900000) | i) != 0) return s * huge * huge;  // z > 1024: overflow
    if (p_l + ovt > z - p_h) return s * huge * huge;
  } else if ((j & 0x7fffffff) >= 0x4090cc00) {  // z <= -1075
    if ((((uint32_t)j - 0xc090cc00u) | (uint32_t)i) != 0) return s * tiny * tiny;  // z < -1075
    if (p_l <= z - p_h) return s * tiny * tiny;
  }

  // 2^(p_h + p_l)
  i = j & 0x7fffffff;
  k = (i >> 20) - 0x3ff;
  n = 0;
  if (i > 0x3fe00000) {  // |z| > 0.5: n = [z + 0.5]
    n = j + (0x00100000 >> (k + 1));
    k = ((n & 0x7fffffff) >> 20) - 0x3ff;  // new k for n
    t = from_words((uint32_t)n & ~(0x000fffffu >> k), 0);
    n = ((n & 0x000fffff) | 0x00100000) >> (20 - k);
    if (j < 0) n = -n;
    p_h -= t;
  }
  t = with_lo(p_l + p_h, 0);
  u = t * lg2_h;
  v = (p_l - (t - p_h)) * lg2 + t * lg2_l;
  z = u + v;
  w = v - (z - u);
  t = z * z;
  t1 = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  r = (z * t1) / (t1 - 2.0) - (w + z * w);
  z = one - (r - z);
  j = hi_word(z) + (int)((uint32_t)n << 20);
  if ((j >> 20) <= 0) {
    z = ieee_scalbn(z, n);  // subnormal result
  } else {
    z = add_exponent(z, n);
  }
  return s * z;
}

// ---------------------------------------------------------------------------------------------
// Reduction of x modulo pi/2: x - n*pi/2 = y[0] + y[1], returning n. Arguments below about
// 2^19 pi/2 use pi/2 in three pieces of 33 bits with their tails; larger ones multiply by the
// needed bits of 2/pi in 24-bit chunks.

// 2/pi in 24-bit chunks, enough for the largest finite exponent.
static const int32_t two_over_pi[] = {
    0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62, 0x95993C, 0x439041, 0xFE5163,
    0xABDEBB, 0xC561B7, 0x246E3A, 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129,
    0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C, 0x7026B4, 0x5F7E41, 0x3991D6, 0x398353, 0x39F49C,
    0x845F8B, 0xBDF928, 0x3B1FF8, 0x97FFDE, 0x05980F, 0xEF2F11, 0x8B5A0A, 0x6D1F6D, 0x367ECF,
    0x27CB09, 0xB74F46, 0x3F669E, 0x5FEA2D, 0x7527BA, 0xC7EBE5, 0xF17B3D, 0x0739F7, 0x8A5292,
    0xEA6BFB, 0x5FB11F, 0x8D5D08, 0x560330, 0x46FC7B, 0x6BABF0, 0xCFBC20, 0x9AF436, 0x1DA9E3,
    0x91615E, 0xE61B08, 0x659985, 0x5F14A0, 0x68408D, 0xFFD880, 0x4D7327, 0x310606, 0x1556CA,
    0x73A8C9, 0x60E27B, 0xC08C6B,
};

// pi/2 in 24-bit pieces.
static const double PIo2[] = {
    1.57079625129699707031e+00,  // 0x3FF921FB 0x40000000
    7.54978941586159635335e-08,  // 0x3E74442D 0x00000000
    5.39030252995776476554e-15,  // 0x3CF84698 0x80000000
    3.28200341580791294123e-22,  // 0x3B78CC51 0x60000000
    1.27065575308067607349e-29,  // 0x39F01B83 0x80000000
    1.22933308981111328932e-36,  // 0x387A2520 0x40000000
    2.73370053816464559624e-44,  // 0x36E38222 0x80000000
    2.16741683877804819444e-51,  // 0x3569F31D 0x00000000
};

static const double two24 = 1.67772160000000000000e+07;   // 0x41700000 0x00000000
static const double twon24 = 5.96046447753906250000e-08;  // 0x3E700000 0x00000000

// x[0..nx-1]: the argument in 24-bit chunks scaled by 2^-e0 (e0 = ilogb(x) - 23); y[0] + y[1]:
// the remainder to double-double precision. Returns n mod 8.
static int kernel_rem_pio2(const double *x, double *y, int e0, int nx) {
  enum { jk = 4, jp = 4 };  // terms of 2/pi for two doubles of precision, and of pi/2
  int jz, jx, jv, carry, n, iq[20], i, j, k, m, q0, ih;
  double z, fw, f[20], fq[20] = {0}, q[20];

  jx = nx - 1;
  jv = (e0 - 3) / 24;
  if (jv < 0) jv = 0;
  q0 = e0 - 24 * (jv + 1);

  // f[0..jx+jk] = the chunks of 2/pi aligned with x (f[jx+jk] = two_over_pi[jv+jk]).
  j = jv - jx;
  m = jx + jk;
  for (i = 0; i <= m; i++, j++) f[i] = (j < 0) ? zero : (double)two_over_pi[j];

  // q[0..jk]
  for (i = 0; i <= jk; i++) {
    for (j = 0, fw = 0.0; j <= jx; j++) fw += x[j] * f[jx + i - j];
    q[i] = fw;
  }

  jz = jk;
  for (;;) {
    // Distill q[] into iq[] in reverse.
    for (i = 0, j = jz, z = q[jz]; j > 0; i++, j--) {
      fw = (double)((int)(twon24 * z));
      iq[i] = (int)(z - two24 * fw);
      z = q[j - 1] + fw;
    }

    // n
    z = ieee_scalbn(z, q0);
    z -= 8.0 * ieee_floor(z * 0.125);  // drop integers >= 8
    n = (int)z;
    z -= (double)n;
    ih = 0;
    if (q0 > 0) {  // iq[jz-1] holds bits of n
      i = (iq[jz - 1] >> (24 - q0));
      n += i;
      iq[jz - 1] -= i << (24 - q0);
      ih = iq[jz - 1] >> (23 - q0);
    } else if (q0 == 0) {
      ih = iq[jz - 1] >> 23;
    } else if (z >= 0.5) {
      ih = 2;
    }

    if (ih > 0) {  // q > 0.5: take 1 - q
      n += 1;
      carry = 0;
      for (i = 0; i < jz; i++) {
        j = iq[i];
        if (carry == 0) {
          if (j != 0) {
            carry = 1;
            iq[i] = 0x1000000 - j;
          }
        } else {
          iq[i] = 0xffffff - j;
        }
      }
      if (q0 > 0) {  // rare case: chance is 1 in 12
        switch (q0) {
          case 1: iq[jz - 1] &= 0x7fffff; break;
          case 2: iq[jz - 1] &= 0x3fffff; break;
        }
      }
      if (ih == 2) {
        z = one - z;
        if (carry != 0) z -= ieee_scalbn(one, q0);
      }
    }

    // Recompute with more terms when the remainder cancelled to zero so far.
    if (z == zero) {
      j = 0;
      for (i = jz - 1; i >= jk; i--) j |= iq[i];
      if (j == 0) {
        for (k = 1; iq[jk - k] == 0; k++) {}  // k = terms needed
        for (i = jz + 1; i <= jz + k; i++) {  // add q[jz+1] .. q[jz+k]
          f[jx + i] = (double)two_over_pi[jv + i];
          for (j = 0, fw = 0.0; j <= jx; j++) fw += x[j] * f[jx + i - j];
          q[i] = fw;
        }
        jz += k;
        continue;
      }
    }
    break;
  }

  // Chop off zero terms.
  if (z == 0.0) {
    jz -= 1;
    q0 -= 24;
    while (iq[jz] == 0) {
      jz--;
      q0 -= 24;
    }
  } else {  // break z into 24-bit chunks if needed
    z = ieee_scalbn(z, -q0);
    if (z >= two24) {
      fw = (double)((int)(twon24 * z));
      iq[jz] = (int)(z - two24 * fw);
      jz += 1;
      q0 += 24;
      iq[jz] = (int)fw;
    } else {
      iq[jz] = (int)z;
    }
  }

  // The integer chunks as floating-point values.
  fw = ieee_scalbn(one, q0);
  for (i = jz; i >= 0; i--) {
    q[i] = fw * (double)iq[i];
    fw *= twon24;
  }

  // PIo2[0..jp] * q[jz..0]
  for (i = jz; i >= 0; i--) {
    for (fw = 0.0, k = 0; k <= jp && k <= jz - i; k++) fw += PIo2[k] * q[i + k];
    fq[jz - i] = fw;
  }

  // Compress fq[] into y[0] + y[1].
  fw = 0.0;
  for (i = jz; i >= 0; i--) fw += fq[i];
  y[0] = (ih == 0) ? fw : -fw;
  fw = fq[0] - fw;
  for (i = 1; i <= jz; i++) fw += fq[i];
  y[1] = (ih == 0) ? fw : -fw;
  return n & 7;
}

static int rem_pio2(double x, double *y) {
  // High words of n*pi/2 for n = 1..32: arguments matching one may cancel in the first step.
  static const int32_t npio2_hw[] = {
      0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB,
      0x402921FB, 0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB,
      0x40378FDB, 0x403921FB, 0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C,
      0x4041475C, 0x4042106C, 0x4042D97C, 0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB,
      0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
  };
  static const double invpio2 = 6.36619772367581382433e-01;  // 0x3FE45F30 0x6DC9C883
  static const double pio2_1 = 1.57079632673412561417e+00;   // 0x3FF921FB 0x54400000
  static const double pio2_1t = 6.07710050650619224932e-11;  // 0x3DD0B461 0x1A626331
  static const double pio2_2 = 6.07710050630396597660e-11;   // 0x3DD0B461 0x1A600000
  static const double pio2_2t = 2.02226624879595063154e-21;  // 0x3BA3198A 0x2E037073
  static const double pio2_3 = 2.02226624871116645580e-21;   // 0x3BA3198A 0x2E000000
  static const double pio2_3t = 8.47842766036889956997e-32;  // 0x397B839A 0x252049C1
  double z, w, t, r, fn;
  double tx[3];
  int e0, i, j, nx, n;
  int32_t hx = hi_word(x);
  int32_t ix = hx & 0x7fffffff;

  if (ix <= 0x3fe921fb) {  // |x| <= pi/4: no reduction
    y[0] = x;
    y[1] = 0;
    return 0;
  }
  if (ix < 0x4002d97c) {  // |x| < 3pi/4: n = +-1 (the sign's products are exact)
    double sn = hx > 0 ? 1.0 : -1.0;
    z = x - sn * pio2_1;
    if (ix != 0x3ff921fb) {  // 33 + 53 bits of pi suffice
      y[0] = z - sn * pio2_1t;
      y[1] = (z - y[0]) - sn * pio2_1t;
    } else {  // near pi/2: 33 + 33 + 53 bits
      z -= sn * pio2_2;
      y[0] = z - sn * pio2_2t;
      y[1] = (z - y[0]) - sn * pio2_2t;
    }
    return hx > 0 ? 1 : -1;
  }
  if (ix <= 0x413921fb) {  // |x| <= 2^19 pi/2: medium size
    t = ieee_fabs(x);
    n = (int)(t * invpio2 + 0.5);
    fn = (double)n;
    r = t - fn * pio2_1;
    w = fn * pio2_1t;  // first round, good to 85 bits
    if (n < 32 && ix != npio2_hw[n - 1]) {
      y[0] = r - w;  // no cancellation
    } else {
      j = ix >> 20;
      y[0] = r - w;
      i = j - ((hi_word(y[0]) >> 20) & 0x7ff);
      if (i > 16) {  // second round, good to 118 bits
        t = r;
        w = fn * pio2_2;
        r = t - w;
        w = fn * pio2_2t - ((t - r) - w);
        y[0] = r - w;
        i = j - ((hi_word(y[0]) >> 20) & 0x7ff);
        if (i > 49) {  // third round, 151 bits, covers every case
          t = r;
          w = fn * pio2_3;
          r = t - w;
          w = fn * pio2_3t - ((t - r) - w);
          y[0] = r - w;
        }
      }
    }
    y[1] = (r - y[0]) - w;
    if (hx < 0) {
      y[0] = -y[0];
      y[1] = -y[1];
      return -n;
    }
    return n;
  }
  if (ix >= 0x7ff00000) {  // inf or NaN
    y[0] = y[1] = x - x;
    return 0;
  }
  // Large arguments: z = scalbn(|x|, ilogb(x) - 23) in three 24-bit chunks.
  e0 = (ix >> 20) - 1046;
  z = from_words((uint32_t)(ix - (e0 << 20)), lo_word(x));
  for (i = 0; i < 2; i++) {
    tx[i] = (double)((int)z);
    z = (z - tx[i]) * two24;
  }
  tx[2] = z;
  nx = 3;
  while (tx[nx - 1] == zero) nx--;
  n = kernel_rem_pio2(tx, y, e0, nx);
  if (hx < 0) {
    y[0] = -y[0];
    y[1] = -y[1];
    return -n;
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Kernels on [-pi/4, pi/4]: x + y is the reduced argument (y the tail).

static double kernel_sin(double x, double y, int iy) {
  static const double S1 = -1.66666666666666324348e-01;  // 0xBFC55555 0x55555549
  static const double S2 = 8.33333333332248946124e-03;   // 0x3F811111 0x1110F8A6
  static const double S3 = -1.98412698298579493134e-04;  // 0xBF2A01A0 0x19C161D5
  static const double S4 = 2.75573137070700676789e-06;   // 0x3EC71DE3 0x57B1FE7D
  static const double S5 = -2.50507602534068634195e-08;  // 0xBE5AE5E6 0x8A2B9CEB
  static const double S6 = 1.58969099521155010221e-10;   // 0x3DE5D93A 0x5ACFD57C
  double z, r, v;
  int32_t ix = hi_word(x) & 0x7fffffff;
  if (ix < 0x3e400000) {  // |x| < 2^-27
    if ((int)x == 0) return x;
  }
  z = x * x;
  v = z * x;
  r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  if (iy == 0) return x + v * (S1 + z * r);
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

static double kernel_cos(double x, double y) {
  static const double C1 = 4.16666666666666019037e-02;   // 0x3FA55555 0x5555554C
  static const double C2 = -1.38888888888741095749e-03;  // 0xBF56C16C 0x16C15177
  static const double C3 = 2.48015872894767294178e-05;   // 0x3EFA01A0 0x19CB1590
  static const double C4 = -2.75573143513906633035e-07;  // 0xBE927E4F 0x809C52AD
  static const double C5 = 2.08757232129817482790e-09;   // 0x3E21EE9E 0xBDB4B1C4
  static const double C6 = -1.13596475577881948265e-11;  // 0xBDA8FAE9 0xBE8838D4
  double a, hz, z, r, qx;
  int32_t ix = hi_word(x) & 0x7fffffff;
  if (ix < 0x3e400000) {  // |x| < 2^-27
    if ((int)x == 0) return one;
  }
  z = x * x;
  r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  if (ix < 0x3FD33333) return one - (0.5 * z - (z * r - x * y));  // |x| < 0.3
  if (ix > 0x3fe90000) {                                          // |x| > 0.78125
    qx = 0.28125;
  } else {
    qx = from_words((uint32_t)(ix - 0x00200000), 0);  // |x|/4
  }
  hz = 0.5 * z - qx;
  a = one - qx;
  return a - (hz - (z * r - x * y));
}

// -1/w for w = x + r rounded, to nearly full precision: from the high halves of w and of -1/w,
// with the tail of w.
static double neg_recip(double x, double r, double w) {
  double z = with_lo(w, 0);
  double v = r - (z - x);  // z + v = x + r
  double a = -1.0 / w;
  double t = with_lo(a, 0);
  double s = 1.0 + t * z;
  return t + a * (s + t * v);
}

// tan(x + y) for iy = 1, -1/tan(x + y) for iy = -1.
static double kernel_tan(double x, double y, int iy) {
  static const double T[] = {
      3.33333333333334091986e-01,   // 0x3FD55555 0x55555563
      1.33333333333201242699e-01,   // 0x3FC11111 0x1110FE7A
      5.39682539762260521377e-02,   // 0x3FABA1BA 0x1BB341FE
      2.18694882948595424599e-02,   // 0x3F9664F4 0x8406D637
      8.86323982359930005737e-03,   // 0x3F8226E3 0xE96E8493
      3.59207910759131235356e-03,   // 0x3F6D6D22 0xC9560328
      1.45620945432529025516e-03,   // 0x3F57DBC8 0xFEE08315
      5.88041240820264096874e-04,   // 0x3F4344D8 0xF2F26501
      2.46463134818469906812e-04,   // 0x3F3026F7 0x1A8D1068
      7.81794442939557092300e-05,   // 0x3F147E88 0xA03792A6
      7.14072491382608190305e-05,   // 0x3F12B80F 0x32F0A7E9
      -1.85586374855275456654e-05,  // 0xBEF375CB 0xDB605373
      2.59073051863633712884e-05,   // 0x3EFB2A70 0x74BF7AD4
  };
  static const double pio4 = 7.85398163397448278999e-01;    // 0x3FE921FB 0x54442D18
  static const double pio4lo = 3.06161699786838301793e-17;  // 0x3C81A626 0x33145C07
  double z, r, v, w, s;
  int32_t hx = hi_word(x);
  int32_t ix = hx & 0x7fffffff;
  if (ix < 0x3e300000) {  // |x| < 2^-28
    if ((int)x == 0) {
      if (((uint32_t)ix | lo_word(x) | (uint32_t)(iy + 1)) == 0) return one / ieee_fabs(x);
      if (iy == 1) return x;
      return neg_recip(x, y, x + y);
    }
  }
  if (ix >= 0x3FE59428) {  // |x| >= 0.6744: tan(pi/4 - x) instead
    if (hx < 0) {
      x = -x;
      y = -y;
    }
    z = pio4 - x;
    w = pio4lo - y;
    x = z + w;
    y = 0.0;
  }
  z = x * x;
  w = z * z;
  // x^5 (T[1] + x^2 T[2] + ...) split into odd and even powers of x^4.
  r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
  v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
  s = z * x;
  r = y + z * (s * (r + v) + y);
  r += T[0] * s;
  w = x + r;
  if (ix >= 0x3FE59428) {
    v = (double)iy;
    return (double)(1 - ((hx >> 30) & 2)) * (v - 2.0 * (x - (w * w / (w + v) - r)));
  }
  if (iy == 1) return w;
  return neg_recip(x, r, w);
}

double strict_sin(double x) {
  double y[2];
  int32_t ix = hi_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_sin(x, 0.0, 0);
  if (ix >= 0x7ff00000) return x - x;  // NaN
  switch (rem_pio2(x, y) & 3) {
    case 0: return kernel_sin(y[0], y[1], 1);
    case 1: return kernel_cos(y[0], y[1]);
    case 2: return -kernel_sin(y[0], y[1], 1);
    default: return -kernel_cos(y[0], y[1]);
  }
}

double strict_cos(double x) {
  double y[2];
  int32_t ix = hi_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_cos(x, 0.0);
  if (ix >= 0x7ff00000) return x - x;  // NaN
  switch (rem_pio2(x, y) & 3) {
    case 0: return kernel_cos(y[0], y[1]);
    case 1: return -kernel_sin(y[0], y[1], 1);
    case 2: return -kernel_cos(y[0], y[1]);
    default: return kernel_sin(y[0], y[1], 1);
  }
}

double strict_tan(double x) {
  double y[2];
  int32_t ix = hi_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_tan(x, 0.0, 1);
  if (ix >= 0x7ff00000) return x - x;  // NaN
  int n = rem_pio2(x, y);
  return kernel_tan(y[0], y[1], 1 - ((n & 1) << 1));  // 1 for even n, -1 for odd
}

// ---------------------------------------------------------------------------------------------
// asin, acos: a rational approximation of (asin(x) - x)/x^3 on [0, 0.5], and for larger |x|
// asin(x) = pi/2 - 2 asin(sqrt((1 - x)/2)).

static const double pio2_hi = 1.57079632679489655800e+00;  // 0x3FF921FB 0x54442D18
static const double pio2_lo = 6.12323399573676603587e-17;  // 0x3C91A626 0x33145C07
static const double pS0 = 1.66666666666666657415e-01;      // 0x3FC55555 0x55555555
static const double pS1 = -3.25565818622400915405e-01;     // 0xBFD4D612 0x03EB6F7D
static const double pS2 = 2.01212532134862925881e-01;      // 0x3FC9C155 0x0E884455
static const double pS3 = -4.00555345006794114027e-02;     // 0xBFA48228 0xB5688F3B
static const double pS4 = 7.91534994289814532176e-04;      // 0x3F49EFE0 0x7501B288
static const double pS5 = 3.47933107596021167570e-05;      // 0x3F023DE1 0x0DFDF709
static const double qS1 = -2.40339491173441421878e+00;     // 0xC0033A27 0x1C8A2D4B
static const double qS2 = 2.02094576023350569471e+00;      // 0x40002AE5 0x9C598AC8
static const double qS3 = -6.88283971605453293030e-01;     // 0xBFE6066C 0x1B8D0159
static const double qS4 = 7.70381505559019352791e-02;      // 0x3FB3B8C5 0xB12E9282

static inline double asin_p(double t) {
  return t * (pS0 + t * (pS1 + t * (pS2 + t * (pS3 + t * (pS4 + t * pS5)))));
}
static inline double asin_q(double t) { return one + t * (qS1 + t * (qS2 + t * (qS3 + t * qS4))); }

double strict_asin(double x) {
  static const double pio4_hi = 7.85398163397448278999e-01;  // 0x3FE921FB 0x54442D18
  double t, w, p, q, c, r, s;
  int32_t hx = hi_word(x);
  int32_t ix = hx & 0x7fffffff;
  if (ix >= 0x3ff00000) {  // |x| >= 1
    if (((uint32_t)(ix - 0x3ff00000) | lo_word(x)) == 0) return x * pio2_hi + x * pio2_lo;
    return (x - x) / (x - x);  // |x| > 1: NaN
  }
  if (ix < 0x3fe00000) {  // |x| < 0.5
    if (ix < 0x3e400000) {  // |x| < 2^-27
      if (huge + x > one) return x;
    }
    t = x * x;
    w = asin_p(t) / asin_q(t);
    return x + x * w;
  }
  // 0.5 <= |x| < 1
  w = one - ieee_fabs(x);
  t = w * 0.5;
  p = asin_p(t);
  q = asin_q(t);
  s = ieee_sqrt(t);
  if (ix >= 0x3FEF3333) {  // |x| > 0.975
    w = p / q;
    t = pio2_hi - (2.0 * (s + s * w) - pio2_lo);
  } else {
    w = with_lo(s, 0);
    c = (t - w * w) / (s + w);
    r = p / q;
    p = 2.0 * s * r - (pio2_lo - 2.0 * c);
    q = pio4_hi - 2.0 * w;
    t = pio4_hi - (p - q);
  }
  return hx > 0 ? t : -t;
}

double strict_acos(double x) {
  static const double pi = 3.14159265358979311600e+00;  // 0x400921FB 0x54442D18
  double z, p, q, r, w, s, c, df;
  int32_t hx = hi_word(x);
  int32_t ix = hx & 0x7fffffff;
  if (ix >= 0x3ff00000) {  // |x| >= 1
    if (((uint32_t)(ix - 0x3ff00000) | lo_word(x)) == 0) {  // |x| == 1
      if (hx > 0) return 0.0;
      return pi + 2.0 * pio2_lo;
    }
    return (x - x) / (x - x);  // |x| > 1: NaN
  }
  if (ix < 0x3fe00000) {                             // |x| < 0.5
    if (ix <= 0x3c600000) return pio2_hi + pio2_lo;  // |x| < 2^-57
    z = x * x;
    r = asin_p(z) / asin_q(z);
    return pio2_hi - (x - (pio2_lo - x * r));
  }
  if (hx < 0) {  // x < -0.5
    z = (one + x) * 0.5;
    p = asin_p(z);
    q = asin_q(z);
    s = ieee_sqrt(z);
    r = p / q;
    w = r * s - pio2_lo;
    return pi - 2.0 * (s + w);
  }
  // x > 0.5
  z = (one - x) * 0.5;
  s = ieee_sqrt(z);
  df = with_lo(s, 0);
  c = (z - df * df) / (s + df);
  p = asin_p(z);
  q = asin_q(z);
  r = p / q;
  w = r * s + c;
  return 2.0 * (df + w);
}

// ---------------------------------------------------------------------------------------------
// atan: reduced to |x| < 7/16 through atan(x) = atan(c) + atan((x - c)/(1 + x c)) for c one of
// 0.5, 1, 1.5 and infinity, then an odd polynomial.

double strict_atan(double x) {
  static const double atanhi[] = {
      4.63647609000806093515e-01,  // atan(0.5) hi 0x3FDDAC67 0x0561BB4F
      7.85398163397448278999e-01,  // atan(1.0) hi 0x3FE921FB 0x54442D18
      9.82793723247329054082e-01,  // atan(1.5) hi 0x3FEF730B 0xD281F69B
      1.57079632679489655800e+00,  // atan(inf) hi 0x3FF921FB 0x54442D18
  };
  static const double atanlo[] = {
      2.26987774529616870924e-17,  // atan(0.5) lo 0x3C7A2B7F 0x222F65E2
      3.06161699786838301793e-17,  // atan(1.0) lo 0x3C81A626 0x33145C07
      1.39033110312309984516e-17,  // atan(1.5) lo 0x3C700788 0x7AF0CBBD
      6.12323399573676603587e-17,  // atan(inf) lo 0x3C91A626 0x33145C07
  };
  static const double aT[] = {
      3.33333333333329318027e-01,   // 0x3FD55555 0x5555550D
      -1.99999999998764832476e-01,  // 0xBFC99999 0x9998EBC4
      1.42857142725034663711e-01,   // 0x3FC24924 0x920083FF
      -1.11111104054623557880e-01,  // 0xBFBC71C6 0xFE231671
      9.09088713343650656196e-02,   // 0x3FB745CD 0xC54C206E
      -7.69187620504482999495e-02,  // 0xBFB3B0F2 0xAF749A6D
      6.66107313738753120669e-02,   // 0x3FB10D66 0xA0D03D51
      -5.83357013379057348645e-02,  // 0xBFADDE2D 0x52DEFD9A
      4.97687799461593236017e-02,   // 0x3FA97B4B 0x24760DEB
      -3.65315727442169155270e-02,  // 0xBFA2B444 0x2C6A6C2F
      1.62858201153657823623e-02,   // 0x3F90AD3A 0xE322DA11
  };
  double w, s1, s2, z;
  int id;
  int32_t hx = hi_word(x);
  int32_t ix = hx & 0x7fffffff;
  if (ix >= 0x44100000) {  // |x| >= 2^66
    if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lo_word(x) != 0)) return x + x;  // NaN
    if (hx > 0) return atanhi[3] + atanlo[3];
    return -atanhi[3] - atanlo[3];
  }
  if (ix < 0x3fdc0000) {    // |x| < 0.4375
    if (ix < 0x3e200000) {  // |x| < 2^-29
      if (huge + x > one) return x;
    }
    id = -1;
  } else {
    x = ieee_fabs(x);
    if (ix < 0x3ff30000) {    // |x| < 1.1875
      if (ix < 0x3fe60000) {  // 7/16 <= |x| < 11/16
        id = 0;
        x = (2.0 * x - one) / (2.0 + x);
      } else {  // 11/16 <= |x| < 19/16
        id = 1;
        x = (x - one) / (x + one);
      }
    } else {
      if (ix < 0x40038000) {  // |x| < 2.4375
        id = 2;
        x = (x - 1.5) / (one + 1.5 * x);
      } else {  // 2.4375 <= |x| < 2^66
        id = 3;
        x = -1.0 / x;
      }
    }
  }
  z = x * x;
  w = z * z;
  // The sum of aT[i] z^(i+1) as odd and even polynomials in w.
  s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
  s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  z = atanhi[id] - ((x * (s1 + s2) - atanlo[id]) - x);
  return hx < 0 ? -z : z;
}

double strict_atan2(double y, double x) {
  static const double pi_o_4 = 7.8539816339744827900e-01;  // 0x3FE921FB 0x54442D18
  static const double pi_o_2 = 1.5707963267948965580e+00;  // 0x3FF921FB 0x54442D18
  static const double pi = 3.1415926535897931160e+00;      // 0x400921FB 0x54442D18
  static const double pi_lo = 1.2246467991473531772e-16;   // 0x3CA1A626 0x33145C07
  double z;
  int k, m;
  int32_t hx = hi_word(x), hy = hi_word(y);
  int32_t ix = hx & 0x7fffffff, iy = hy & 0x7fffffff;
  uint32_t lx = lo_word(x), ly = lo_word(y);

  if (((uint32_t)ix | ((lx | -lx) >> 31)) > 0x7ff00000u ||
      ((uint32_t)iy | ((ly | -ly) >> 31)) > 0x7ff00000u)  // x or y is NaN
    return x + y;
  if (((uint32_t)(hx - 0x3ff00000) | lx) == 0) return strict_atan(y);  // x = 1.0
  m = ((hy >> 31) & 1) | ((hx >> 30) & 2);  // 2 sign(x) + sign(y)

  if (((uint32_t)iy | ly) == 0) {  // y = 0
    switch (m) {
      case 0:
      case 1: return y;  // atan(+-0, +anything) = +-0
      case 2: return pi + tiny;
      default: return -pi - tiny;
    }
  }
  if (((uint32_t)ix | lx) == 0) return hy < 0 ? -pi_o_2 - tiny : pi_o_2 + tiny;  // x = 0

  if (ix == 0x7ff00000) {  // x is inf
    if (iy == 0x7ff00000) {
      switch (m) {
        case 0: return pi_o_4 + tiny;
        case 1: return -pi_o_4 - tiny;
        case 2: return 3.0 * pi_o_4 + tiny;
        default: return -3.0 * pi_o_4 - tiny;
      }
    }
    switch (m) {
      case 0: return zero;
      case 1: return -zero;
      case 2: return pi + tiny;
      default: return -pi - tiny;
    }
  }
  if (iy == 0x7ff00000) return hy < 0 ? -pi_o_2 - tiny : pi_o_2 + tiny;  // y is inf

  // y/x
  k = (iy - ix) >> 20;
  if (k > 60) {
    z = pi_o_2 + 0.5 * pi_lo;  // |y/x| > 2^60
  } else if (hx < 0 && k < -60) {
    z = 0.0;  // |y|/x < -2^60
  } else {
    z = strict_atan(ieee_fabs(y / x));
  }
  switch (m) {
    case 0: return z;                          // atan(+, +)
    case 1: return -z;                         // atan(-, +)
    case 2: return pi - (z - pi_lo);           // atan(+, -)
    default: return (z - pi_lo) - pi;          // atan(-, -)
  }
}

// ---------------------------------------------------------------------------------------------
// Hyperbolic functions, from expm1 and exp.

// |x| (high word ix) at most 0x408633CE 8FB9F87D, the largest argument whose sinh and cosh are
// finite.
static inline int below_hyperbolic_overflow(int32_t ix, double x) {
  return ix < 0x408633CE || (ix == 0x408633ce && lo_word(x) <= 0x8fb9f87du);
}

double strict_sinh(double x) {
  static const double shuge = 1.0e307;
  double t, w, h;
  int32_t jx = hi_word(x);
  int32_t ix = jx & 0x7fffffff;
  if (ix >= 0x7ff00000) return x + x;  // inf or NaN

  h = 0.5;
  if (jx < 0) h = -h;
  if (ix < 0x40360000) {    // |x| < 22: sign(x) 0.5 (E + E/(E + 1))
    if (ix < 0x3e300000) {  // |x| < 2^-28
      if (shuge + x > one) return x;
    }
    t = strict_expm1(ieee_fabs(x));
    if (ix < 0x3ff00000) return h * (2.0 * t - t * t / (t + one));
    return h * (t + t / (t + one));
  }
  if (ix < 0x40862E42) return h * strict_exp(ieee_fabs(x));  // |x| in [22, log(maxdouble)]
  // |x| in [log(maxdouble), overflow threshold]
  if (below_hyperbolic_overflow(ix, x)) {
    w = strict_exp(0.5 * ieee_fabs(x));
    t = h * w;
    return t * w;
  }
  return x * shuge;  // overflow
}

double strict_cosh(double x) {
  double t, w;
  int32_t ix = hi_word(x) & 0x7fffffff;
  if (ix >= 0x7ff00000) return x * x;  // inf or NaN

  if (ix < 0x3fd62e43) {  // |x| < ln2/2: 1 + expm1(|x|)^2 / (2 exp(|x|))
    t = strict_expm1(ieee_fabs(x));
    w = one + t;
    if (ix < 0x3c800000) return w;  // cosh(tiny) = 1
    return one + (t * t) / (w + w);
  }
  if (ix < 0x40360000) {  // |x| < 22: (exp(|x|) + 1/exp(|x|))/2
    t = strict_exp(ieee_fabs(x));
    return 0.5 * t + 0.5 / t;
  }
  if (ix < 0x40862E42) return 0.5 * strict_exp(ieee_fabs(x));  // |x| in [22, log(maxdouble)]
  // |x| in [log(maxdouble), overflow threshold]
  if (below_hyperbolic_overflow(ix, x)) {
    w = strict_exp(0.5 * ieee_fabs(x));
    t = 0.5 * w;
    return t * w;
  }
  return huge * huge;  // overflow
}

double strict_tanh(double x) {
  double t, z;
  int32_t jx = hi_word(x);
  int32_t ix = jx & 0x7fffffff;
  if (ix >= 0x7ff00000) {  // inf or NaN
    if (jx >= 0) return one / x + one;  // tanh(+-inf) = +-1
    return one / x - one;               // tanh(NaN) = NaN
  }
  if (ix < 0x40360000) {                         // |x| < 22
    if (ix < 0x3c800000) return x * (one + x);  // |x| < 2^-55
    if (ix >= 0x3ff00000) {                      // |x| >= 1
      t = strict_expm1(2.0 * ieee_fabs(x));
      z = one - 2.0 / (t + 2.0);
    } else {
      t = strict_expm1(-2.0 * ieee_fabs(x));
      z = -t / (t + 2.0);
    }
  } else {  // |x| >= 22: +-1
    z = one - tiny;
  }
  return jx >= 0 ? z : -z;
}

// ---------------------------------------------------------------------------------------------
// hypot: sqrt(x^2 + y^2) without undue overflow or underflow, the squares formed exactly from
// split halves of the arguments.

double strict_hypot(double x, double y) {
  double a, b, t1, t2, y1, y2, w;
  int32_t j, k, ha, hb;
  ha = hi_word(x) & 0x7fffffff;
  hb = hi_word(y) & 0x7fffffff;
  if (hb > ha) {
    a = y;
    b = x;
    j = ha;
    ha = hb;
    hb = j;
  } else {
    a = x;
    b = y;
  }
  a = with_hi(a, (uint32_t)ha);  // |a|
  b = with_hi(b, (uint32_t)hb);  // |b|
  if ((ha - hb) > 0x3c00000) return a + b;  // a/b > 2^60
  k = 0;
  if (ha > 0x5f300000) {  // a > 2^500
    if (ha >= 0x7ff00000) {  // inf or NaN
      w = a + b;
      if ((((uint32_t)ha & 0xfffffu) | lo_word(a)) == 0) w = a;
      if ((((uint32_t)hb ^ 0x7ff00000u) | lo_word(b)) == 0) w = b;
      return w;
    }
    // scale a and b by 2^-600
    ha -= 0x25800000;
    hb -= 0x25800000;
    k += 600;
    a = with_hi(a, (uint32_t)ha);
    b = with_hi(b, (uint32_t)hb);
  }
  if (hb < 0x20b00000) {       // b < 2^-500
    if (hb <= 0x000fffff) {  // subnormal b or 0
      if (((uint32_t)hb | lo_word(b)) == 0) return a;
      t1 = from_words(0x7fd00000u, 0);  // 2^1022
      b *= t1;
      a *= t1;
      k -= 1022;
    } else {  // scale a and b by 2^600
      ha += 0x25800000;
      hb += 0x25800000;
      k -= 600;
      a = with_hi(a, (uint32_t)ha);
      b = with_hi(b, (uint32_t)hb);
    }
  }
  // medium size a and b
  w = a - b;
  if (w > b) {
    t1 = from_words((uint32_t)ha, 0);
    t2 = a - t1;
    w = ieee_sqrt(t1 * t1 - (b * (-b) - t2 * (a + t1)));
  } else {
    a = a + a;
    y1 = from_words((uint32_t)hb, 0);
    y2 = b - y1;
    t1 = from_words((uint32_t)(ha + 0x00100000), 0);
    t2 = a - t1;
    w = ieee_sqrt(t1 * y1 - (w * (-w) - (t1 * y2 + t2 * b)));
  }
  if (k != 0) return add_exponent(1.0, k) * w;
  return w;
}

// ---------------------------------------------------------------------------------------------
// cbrt: a 5-bit estimate from the exponent, a rational step to 23 bits, then one Newton step.

double strict_cbrt(double x) {
  static const uint32_t B1 = 715094163;  // (682 - 0.03306235651) 2^20
  static const uint32_t B2 = 696219795;  // (664 - 0.03306235651) 2^20
  static const double C = 5.42857142857142815906e-01;   // 19/35     0x3FE15F15 0xF15F15F1
  static const double D = -7.05306122448979611050e-01;  // -864/1225 0xBFE691DE 0x2532C834
  static const double E = 1.41428571428571436819e+00;   // 99/70     0x3FF6A0EA 0x0EA0EA0F
  static const double F = 1.60714285714285720630e+00;   // 45/28     0x3FF9B6DB 0x6DB6DB6E
  static const double G = 3.57142857142857150787e-01;   // 5/14      0x3FD6DB6D 0xB6DB6DB7
  double r, s, t = 0.0, w;
  uint32_t hx = (uint32_t)hi_word(x);
  uint32_t sign = hx & 0x80000000u;
  hx ^= sign;
  if (hx >= 0x7ff00000u) return x + x;           // NaN, inf
  if ((hx | lo_word(x)) == 0) return x;          // +-0
  x = with_hi(x, hx);                            // |x|
  if (hx < 0x00100000u) {                        // subnormal
    t = from_words(0x43500000u, 0);              // 2^54
    t *= x;
    t = with_hi(t, (uint32_t)hi_word(t) / 3 + B2);
  } else {
    t = with_hi(t, hx / 3 + B1);
  }
  // to 23 bits
  r = t * t / x;
  s = C + r * t;
  t *= G + F / (s + E + D / s);
  // chopped to 20 bits and made larger than cbrt(x)
  t = from_words((uint32_t)hi_word(t) + 1, 0);
  // one Newton step to 53 bits, error below 0.667 ulp
  s = t * t;  // exact
  r = x / s;
  w = t + t;
  r = (r - t) / (w + r);  // r - s is exact
  t = t + t * r;
  return with_hi(t, (uint32_t)hi_word(t) | sign);
}

// ---------------------------------------------------------------------------------------------
// IEEE remainder: fmod by 2p, then at most two subtractions of p.

double strict_remainder(double x, double p) {
  double p_half;
  int32_t hx = hi_word(x), hp = hi_word(p);
  uint32_t lx = lo_word(x), lp = lo_word(p);
  uint32_t sx = (uint32_t)hx & 0x80000000u;
  hp &= 0x7fffffff;
  hx &= 0x7fffffff;

  if (((uint32_t)hp | lp) == 0) return (x * p) / (x * p);  // p = 0
  if (hx >= 0x7ff00000 ||                                   // x not finite
      (hp >= 0x7ff00000 && (((uint32_t)(hp - 0x7ff00000)) | lp) != 0))  // p is NaN
    return (x * p) / (x * p);

  if (hp <= 0x7fdfffff) x = ieee_fmod(x, p + p);  // now |x| < 2|p|
  if ((((uint32_t)(hx - hp)) | (lx - lp)) == 0) return zero * x;
  x = ieee_fabs(x);
  p = ieee_fabs(p);
  if (hp < 0x00200000) {
    if (x + x > p) {
      x -= p;
      if (x + x >= p) x -= p;
    }
  } else {
    p_half = 0.5 * p;
    if (x > p_half) {
      x -= p;
      if (x >= p_half) x -= p;
    }
  }
  return with_hi(x, (uint32_t)hi_word(x) ^ sx);
}
