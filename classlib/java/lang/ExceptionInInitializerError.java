package java.lang;

/** Thrown by class initialisation when a static initialiser ends with an exception. */
public class ExceptionInInitializerError extends LinkageError {
    private Throwable exception;

    public ExceptionInInitializerError() { initCause(null); }
    public ExceptionInInitializerError(Throwable thrown) { initCause(null); exception = thrown; }
    public ExceptionInInitializerError(String message) { super(message); initCause(null); }

    public Throwable getException() { return exception; }
    public Throwable getCause() { return exception; }
}
