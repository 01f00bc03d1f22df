package java.io;

/** Marker of classes whose instances may be serialised. */
public interface Serializable {
}
