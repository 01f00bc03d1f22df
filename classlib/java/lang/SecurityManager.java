package java.lang;

/** Present for API compatibility; there is never a security manager. */
public class SecurityManager {
    public SecurityManager() { }
}
