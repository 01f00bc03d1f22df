/* C twin of the n-body kernel (tests/java/bench/NBody.java driven by NBodyBench.java): the same
 * bodies, the same order of every floating-point operation, the energies as raw bits. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Simulates five bodies under mutual gravity with a fixed time step and prints the total energy
   before and after as raw bits. main builds the bodies, cancels their total momentum, then calls
   advance once per step on the same array. Because the output is compared bit for bit in form,
   regrouping any floating-point expression can change it. */
#define PI 3.141592653589793
#define SOLAR_MASS (4 * PI * PI)
#define DAYS_PER_YEAR 365.24
#define N 5

struct body { double x, y, z, vx, vy, vz, mass; };

/* Converts velocities from per day to per year and masses from solar masses to units in which the
   gravitational constant is 1. */
static struct body make(double x, double y, double z, double vx, double vy, double vz, double mass)
{
    struct body b = { x, y, z, vx * DAYS_PER_YEAR, vy * DAYS_PER_YEAR, vz * DAYS_PER_YEAR, mass * SOLAR_MASS };
    return b;
}

/* Visits each pair once and updates both velocities with opposite signs. Positions move only after
   all pairs are done, so every force in a step comes from the same positions. */
static void advance(struct body *bodies, double dt)
{
    for (int i = 0; i < N; i++) {
        struct body *a = &bodies[i];
        for (int j = i + 1; j < N; j++) {
            struct body *b = &bodies[j];
            double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
            double d2 = dx * dx + dy * dy + dz * dz;
            /* This is dt over the cubed distance: d2 = 4 gives dt / 8. The extra power of the
               distance normalises dx, dy and dz. */
            double mag = dt / (d2 * sqrt(d2));
            a->vx -= dx * b->mass * mag;
            a->vy -= dy * b->mass * mag;
            a->vz -= dz * b->mass * mag;
            b->vx += dx * a->mass * mag;
            b->vy += dy * a->mass * mag;
            b->vz += dz * a->mass * mag;
        }
    }
    for (int i = 0; i < N; i++) {
        bodies[i].x += dt * bodies[i].vx;
        bodies[i].y += dt * bodies[i].vy;
        bodies[i].z += dt * bodies[i].vz;
    }
}

/* Kinetic energy of each body minus the potential of each pair, the inner loop starting at i + 1
   so that no pair counts twice. */
static double energy(const struct body *bodies)
{
    double e = 0;
    for (int i = 0; i < N; i++) {
        const struct body *a = &bodies[i];
        e += 0.5 * a->mass * (a->vx * a->vx + a->vy * a->vy + a->vz * a->vz);
        for (int j = i + 1; j < N; j++) {
            const struct body *b = &bodies[j];
            double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
            e -= (a->mass * b->mass) / sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return e;
}

static unsigned long long bits(double d)
{
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    return (unsigned long long)u;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    int steps = atoi(argv[1]);
    struct body bodies[N] = {
        make(0, 0, 0, 0, 0, 0, 1),
        make(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
             1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04),
        make(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
             -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04),
        make(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
             2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05),
        make(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
             2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05),
    };
    /* Body 0 is still at rest here, so the sums hold the momentum of the other four. */
    double px = 0, py = 0, pz = 0;
    for (int i = 0; i < N; i++) {
        px += bodies[i].vx * bodies[i].mass;
        py += bodies[i].vy * bodies[i].mass;
        pz += bodies[i].vz * bodies[i].mass;
    }
    /* Body 0 has mass SOLAR_MASS, so this velocity gives it the opposite momentum and the total
       becomes zero up to rounding. */
    bodies[0].vx = -px / SOLAR_MASS;
    bodies[0].vy = -py / SOLAR_MASS;
    bodies[0].vz = -pz / SOLAR_MASS;
    printf("nbody %d %llx\n", steps, bits(energy(bodies)));
    for (int s = 0; s < steps; s++)
        advance(bodies, 0.01);
    printf("energy %llx\n", bits(energy(bodies)));
    return 0;
}
