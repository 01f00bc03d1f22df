package java.util;

/** Marker of lists with fast indexed access. */
public interface RandomAccess {
}
