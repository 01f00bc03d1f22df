// The n-body kernel as a benchmark: the simulation is tests/java/bench/NBody.java's (compiled with
// this driver), advanced a given number of steps; the energies print as raw bits only, which the C
// twin prints too.
public class NBodyBench {
    static String bits(double d) { return Long.toHexString(Double.doubleToLongBits(d)); }

    public static void main(String[] args) {
        int steps = Integer.parseInt(args[0]);
        NBody.Body[] bodies = NBody.system();
        System.out.println("nbody " + steps + " " + bits(NBody.energy(bodies)));
        for (int s = 0; s < steps; s++) NBody.advance(bodies, 0.01);
        System.out.println("energy " + bits(NBody.energy(bodies)));
    }
}
