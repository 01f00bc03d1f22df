package java.lang;

/** Thrown in a thread that is stopped; an uncaught ThreadDeath ends its thread silently. */
public class ThreadDeath extends Error {
    public ThreadDeath() { }
}
